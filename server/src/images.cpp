#include "images.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

namespace ostrel {

namespace {
constexpr int kMaxSourceSide = 12000;
constexpr int kStoredSide = 1024;
} // namespace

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

std::optional<EncodedImage> normaliseThumbnail(QByteArrayView data) {
    QByteArray copy = data.toByteArray();
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    if (format != "png" && format != "jpeg" && format != "gif" && format != "bmp")
        return std::nullopt;
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxSourceSide || size.height() > kMaxSourceSide)
        return std::nullopt;
    if (size.width() > kStoredSide || size.height() > kStoredSide)
        reader.setScaledSize(size.scaled(kStoredSide, kStoredSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return encodeImage(image);
}

} // namespace ostrel
