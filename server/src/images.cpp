#include "images.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QMutex>

#include <atomic>
#include <optional>

namespace ostrel {

namespace {
constexpr int kMaxSourceSide = 12000;
constexpr int kStoredSide = 1024;
// Decoders hold far more than the pixels for some files (a progressive JPEG keeps every
// coefficient), so the declared size is bounded and big decodes take turns.
constexpr qint64 kLargeImagePixels = 4'000'000;

QMutex largeDecodeMutex;
std::atomic_int largeDecodesNow{0};
std::atomic_int largeDecodesPeak{0};

// Counts the large decodes under way while it exists.
class LargeDecode {
public:
    LargeDecode() {
        const int now = ++largeDecodesNow;
        int peak = largeDecodesPeak.load();
        while (now > peak && !largeDecodesPeak.compare_exchange_weak(peak, now)) {
        }
    }
    ~LargeDecode() { --largeDecodesNow; }
    LargeDecode(const LargeDecode &) = delete;
    LargeDecode &operator=(const LargeDecode &) = delete;
};

// The formats we store covers from, told by their signatures. Qt's own guess would try
// every image plugin installed (TIFF, TGA, ICNS, ...), some of which claim files loosely.
QByteArray coverFormat(QByteArrayView data) {
    if (data.startsWith("\x89PNG\r\n\x1a\n"))
        return "png";
    if (data.startsWith("\xff\xd8\xff"))
        return "jpeg";
    if (data.startsWith("GIF87a") || data.startsWith("GIF89a"))
        return "gif";
    if (data.startsWith("BM"))
        return "bmp";
    if (data.size() >= 12 && data.startsWith("RIFF") && data.sliced(8, 4) == QByteArrayView("WEBP"))
        return "webp";
    return {};
}
} // namespace

int largeDecodesAtOncePeak() {
    return largeDecodesPeak.load();
}

EncodedImage encodeImage(const QImage &image) {
    EncodedImage out;
    QBuffer buffer(&out.bytes);
    buffer.open(QIODevice::WriteOnly);
    if (image.hasAlphaChannel()) {
        QImageWriter writer(&buffer, "png");
        writer.write(image);
        out.extension = QStringLiteral("png");
    } else {
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(88);
        writer.write(image.convertToFormat(QImage::Format_RGB32));
        out.extension = QStringLiteral("jpg");
    }
    return out;
}

std::optional<EncodedImage> normaliseThumbnail(QByteArrayView data, bool *tooLarge) {
    QByteArray copy = data.toByteArray();
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = coverFormat(data);
    if (format.isEmpty())
        return std::nullopt;
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    const QSize size = reader.size();
    if (!size.isValid())
        return std::nullopt;
    const qint64 pixels = qint64(size.width()) * size.height();
    if (pixels > kMaxThumbnailPixels || size.width() > kMaxSourceSide ||
        size.height() > kMaxSourceSide) {
        if (tooLarge)
            *tooLarge = true;
        return std::nullopt;
    }
    std::optional<QMutexLocker<QMutex>> turn;
    std::optional<LargeDecode> counted;
    if (pixels > kLargeImagePixels) {
        turn.emplace(&largeDecodeMutex);
        counted.emplace();
    }
    if (size.width() > kStoredSide || size.height() > kStoredSide)
        reader.setScaledSize(size.scaled(kStoredSide, kStoredSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return encodeImage(image);
}

} // namespace ostrel
