#include "features/songs/view/cover_images.h"

#include "core/network/http_client.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>

#include <memory>

namespace ostrel {

namespace {

// The rounded outline of a cover; `corners` has one bit per corner, top left first,
// clockwise.
QPainterPath coverOutline(const QRectF &rect, qreal radius, int corners) {
    const qreal r = qMin(radius, qMin(rect.width(), rect.height()) / 2);
    const auto round = [corners](int bit) { return (corners & (1 << bit)) != 0; };
    QPainterPath path;
    const qreal d = 2 * r;
    path.moveTo(rect.left() + (round(0) ? r : 0), rect.top());
    path.lineTo(rect.right() - (round(1) ? r : 0), rect.top());
    if (round(1))
        path.arcTo(rect.right() - d, rect.top(), d, d, 90, -90);
    path.lineTo(rect.right(), rect.bottom() - (round(2) ? r : 0));
    if (round(2))
        path.arcTo(rect.right() - d, rect.bottom() - d, d, d, 0, -90);
    path.lineTo(rect.left() + (round(3) ? r : 0), rect.bottom());
    if (round(3))
        path.arcTo(rect.left(), rect.bottom() - d, d, d, 270, -90);
    path.lineTo(rect.left(), rect.top() + (round(0) ? r : 0));
    if (round(0))
        path.arcTo(rect.left(), rect.top(), d, d, 180, -90);
    path.closeSubpath();
    return path;
}

// The cover cut to fill `size` (centred), with its corners rounded.
QImage shapeCover(const QImage &image, QSize size, qreal radiusRatio, int corners) {
    if (image.isNull())
        return image;
    if (!size.isValid() || size.isEmpty())
        size = image.size();
    const QImage scaled =
        image.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const QImage filled = scaled.copy(QRect(
        QPoint((scaled.width() - size.width()) / 2, (scaled.height() - size.height()) / 2), size));
    if (radiusRatio <= 0 || corners == 0)
        return filled;
    QImage shaped(size, QImage::Format_ARGB32_Premultiplied);
    shaped.fill(Qt::transparent);
    QPainter painter(&shaped);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(coverOutline(QRectF(QPointF(0, 0), size), radiusRatio * size.width(), corners),
                     QBrush(filled));
    return shaped;
}

// What the GUI thread hands to a response that lives on the image loader's thread. The
// response may be cancelled and deleted at any time; its destructor and the delivery
// take the same lock, so a delivery never reaches a deleted response.
struct Delivery {
    QMutex mutex;
    QQuickImageResponse *response = nullptr;
    QImage image;
};

class CoverResponse : public QQuickImageResponse {
public:
    CoverResponse(std::shared_ptr<Delivery> delivery, QSize requestedSize, qreal radiusRatio,
                  int corners)
        : m_delivery(std::move(delivery))
        , m_requestedSize(requestedSize)
        , m_radiusRatio(radiusRatio)
        , m_corners(corners) {
        QMutexLocker lock(&m_delivery->mutex);
        m_delivery->response = this;
    }
    ~CoverResponse() override {
        QMutexLocker lock(&m_delivery->mutex);
        m_delivery->response = nullptr;
    }

    QQuickTextureFactory *textureFactory() const override {
        QMutexLocker lock(&m_delivery->mutex);
        const QImage image = m_delivery->image;
        lock.unlock();
        return QQuickTextureFactory::textureFactoryForImage(
            shapeCover(image, m_requestedSize, m_radiusRatio, m_corners));
    }
    QString errorString() const override {
        QMutexLocker lock(&m_delivery->mutex);
        return m_delivery->image.isNull() ? QStringLiteral("The cover could not be loaded.")
                                          : QString();
    }

private:
    std::shared_ptr<Delivery> m_delivery;
    QSize m_requestedSize;
    qreal m_radiusRatio;
    int m_corners;
};

} // namespace

QImage decodeCover(const QByteArray &bytes, int maxSide) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() ||
        qint64(size.width()) * size.height() > CoverImageStore::kMaxCoverPixels)
        return QImage();
    // Formats that can (JPEG) decode straight to the smaller size; the rest scale after.
    if (size.width() > maxSide || size.height() > maxSide)
        reader.setScaledSize(size.scaled(maxSide, maxSide, Qt::KeepAspectRatio));
    return reader.read();
}

int coverDecodeSide(QSize requested) {
    if (!requested.isValid() || requested.isEmpty())
        return CoverImageStore::kMaxSide;
    const int side = qMax(requested.width(), requested.height());
    if (side <= CoverImageStore::kMaxSmallSide)
        return CoverImageStore::kMaxSmallSide;
    return side <= CoverImageStore::kMaxSide ? CoverImageStore::kMaxSide
                                             : CoverImageStore::kMaxLargeSide;
}

CoverImageStore::CoverImageStore(QObject *parent)
    : QObject(parent) {
    m_decoders.setMaxThreadCount(1);
}

namespace {

QString coverKey(const QString &url, int maxSide) {
    return url + u'#' + QString::number(maxSide);
}

// A relative or broken address names nothing to read.
bool readable(const QUrl &url) {
    return url.isValid() && !url.scheme().isEmpty();
}

} // namespace

void CoverImageStore::fetch(const QUrl &url, Done done, int maxSide) {
    const QString address = url.toString();
    const QString key = coverKey(address, maxSide);
    if (const QImage *cached = m_images.object(key)) {
        done(*cached);
        return;
    }
    if (!readable(url)) {
        done(QImage());
        return;
    }
    auto waiting = m_waiting.find(key);
    if (waiting != m_waiting.end()) {
        waiting->append(std::move(done));
        return;
    }
    m_waiting.insert(key, {std::move(done)});
    if (const QByteArray *bytes = m_encoded.object(address)) {
        decode(address, *bytes, maxSide);
        return;
    }
    auto reading = m_reading.find(address);
    if (reading != m_reading.end()) {
        reading->append(maxSide);
        return;
    }
    read(url, {maxSide});
}

void CoverImageStore::prefetch(const QUrl &url) {
    const QString address = url.toString();
    if (!readable(url) || m_encoded.contains(address) || m_reading.contains(address))
        return;
    read(url, {});
}

void CoverImageStore::read(const QUrl &url, QList<int> sides) {
    const QString address = url.toString();
    m_reading.insert(address, std::move(sides));
    ++m_fetches;
    Q_EMIT fetchStarted();
    QNetworkRequest request(url);
    // A redirect could lead anywhere; covers come from the server itself.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // A manager of its own, gone with the answer: a manager that is kept goes on reading an
    // answer aborted at the bound, at whatever speed the server sends, while it holds the
    // connection, and a server that never ends its covers would be read for ever.
    auto *network = new QNetworkAccessManager(this);
    network->setTransferTimeout(int(std::chrono::milliseconds(kRequestTimeLimit).count()));
    QNetworkReply *reply = network->get(request);
    limitReplySize(reply, kMaxCoverBytes);
    connect(reply, &QNetworkReply::finished, this, [this, reply, network, address] {
        reply->deleteLater();
        network->deleteLater();
        const QList<int> sides = m_reading.take(address);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool ok = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
        if (!ok) {
            for (const int side : sides)
                finish(coverKey(address, side), QImage());
            return;
        }
        const QByteArray bytes = reply->readAll();
        m_encoded.insert(address, new QByteArray(bytes), int(qMax<qint64>(1, bytes.size() / 1024)));
        for (const int side : sides)
            decode(address, bytes, side);
    });
}

void CoverImageStore::decode(const QString &url, const QByteArray &bytes, int maxSide) {
    // The store may be gone when the decode ends; the application outlives both.
    m_decoders.start([bytes, url, maxSide, store = QPointer(this)] {
        const QImage image = decodeCover(bytes, maxSide);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [store, url, maxSide, image] {
                if (!store)
                    return;
                // Bytes that are no picture are not kept either: the cover is asked for again.
                if (image.isNull())
                    store->m_encoded.remove(url);
                store->finish(coverKey(url, maxSide), image);
            },
            Qt::QueuedConnection);
    });
}

void CoverImageStore::finish(const QString &key, const QImage &image) {
    // A failure is not kept: the next time the cover is shown it is asked for again.
    if (!image.isNull())
        m_images.insert(key, new QImage(image), int(qMax<qint64>(1, image.sizeInBytes() / 1024)));
    const QList<Done> waiting = m_waiting.take(key);
    for (const Done &done : waiting)
        done(image);
}

QQuickImageResponse *CoverImageProvider::requestImageResponse(const QString &id,
                                                              const QSize &requestedSize) {
    auto delivery = std::make_shared<Delivery>();
    // <URL in base64url>/<corner radius in thousandths of the width>/<corner bits>
    const QStringList parts = id.split(u'/');
    auto *response = new CoverResponse(delivery, requestedSize, parts.value(1).toInt() / 1000.0,
                                       parts.value(2).toInt());
    const QUrl url(QString::fromUtf8(
        QByteArray::fromBase64(parts.value(0).toLatin1(),
                               QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)));
    QPointer<CoverImageStore> store = m_store;
    // The store lives on the GUI thread; this runs on the image loader's thread.
    auto deliver = [delivery](const QImage &image) {
        QMutexLocker lock(&delivery->mutex);
        delivery->image = image;
        if (delivery->response)
            QMetaObject::invokeMethod(delivery->response, &QQuickImageResponse::finished,
                                      Qt::QueuedConnection);
    };
    if (!store) {
        deliver(QImage());
        return response;
    }
    const int maxSide = coverDecodeSide(requestedSize);
    QMetaObject::invokeMethod(store, [store, url, deliver, maxSide] {
        if (store)
            store->fetch(url, deliver, maxSide);
    });
    return response;
}

CoverImages::CoverImages(QObject *parent)
    : QObject(parent) {}

CoverImages *CoverImages::create(QQmlEngine *engine, QJSEngine *) {
    auto *images = new CoverImages();
    if (!engine->imageProvider(QString::fromLatin1(kProviderId)))
        engine->addImageProvider(QString::fromLatin1(kProviderId),
                                 new CoverImageProvider(&images->m_store));
    connect(&images->m_store, &CoverImageStore::fetchStarted, images,
            &CoverImages::networkFetchesChanged);
    return images;
}

QUrl CoverImages::source(const QString &url, qreal radiusRatio, int corners) const {
    if (url.isEmpty())
        return QUrl();
    return QUrl(QStringLiteral("image://%1/%2/%3/%4")
                    .arg(QString::fromLatin1(kProviderId),
                         QString::fromLatin1(url.toUtf8().toBase64(QByteArray::Base64UrlEncoding |
                                                                   QByteArray::OmitTrailingEquals)))
                    .arg(qRound(qBound(0.0, radiusRatio, 0.5) * 1000))
                    .arg(corners & 0xF));
}

} // namespace ostrel
