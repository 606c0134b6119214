#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickAsyncImageProvider>
#include <QThreadPool>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QQmlEngine;
class QJSEngine;

namespace ostrel {

// Song covers, fetched once, lives on the GUI thread. The bytes read from the server are
// kept, so a cover is never asked for twice while they fit, and a decoded cover is kept for
// the covers last shown, so that a row or card scrolled back into view draws at once. The
// bytes are about a twentieth of the decoded picture: a long list scrolled to its end keeps
// every cover's bytes and only the last screens decoded.
class CoverImageStore : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kCacheBytes = 24 * 1024 * 1024;        // decoded
    static constexpr qint64 kEncodedCacheBytes = 24 * 1024 * 1024; // as read
    // Covers in rows are drawn at most 80 units wide, in cards at most 180; both leave room
    // for a 2x screen. The player's artwork (up to 420 units) is decoded at kMaxLargeSide.
    // A long list kept its covers at the cards' side before: five times the memory they need.
    static constexpr int kMaxSmallSide = 160;
    static constexpr int kMaxSide = 360;
    static constexpr int kMaxLargeSide = 1024;
    // The server's bounds on an uploaded cover: its file size and its pixels. Anything
    // beyond them did not come from an upload and is refused before it is decoded.
    static constexpr qint64 kMaxCoverBytes = 10 * 1024 * 1024;
    static constexpr qint64 kMaxCoverPixels = 16'000'000;

    using Done = std::function<void(const QImage &)>; // a null image when it failed

    explicit CoverImageStore(QObject *parent = nullptr);

    // Calls `done` with the cover scaled to fit `maxSide`, from memory or after one fetch
    // shared by every waiter for that cover, at any side.
    void fetch(const QUrl &url, Done done, int maxSide = kMaxSide);
    // Reads a cover's bytes ahead of any view, unless they are kept or being read: a view
    // that asks for the cover later, at any side, only waits for its decode.
    void prefetch(const QUrl &url);
    int networkFetches() const { return m_fetches; }

Q_SIGNALS:
    void fetchStarted();

private:
    // One read from the server, for `sides` and those asked for while it runs.
    void read(const QUrl &url, QList<int> sides);
    void decode(const QString &url, const QByteArray &bytes, int maxSide);
    void finish(const QString &key, const QImage &image);

    QCache<QString, QImage> m_images{int(kCacheBytes / 1024)};             // cost in KiB
    QCache<QString, QByteArray> m_encoded{int(kEncodedCacheBytes / 1024)}; // by URL
    QHash<QString, QList<Done>> m_waiting;                                 // by URL and side
    QHash<QString, QList<int>> m_reading; // the sides waiting for a URL read from the server
    int m_fetches = 0;
    // Decoding takes long for large pictures; it never holds up the GUI thread. Last, so
    // that its destructor waits for the decodes still running before anything else goes.
    QThreadPool m_decoders;
};

// The cover in `bytes` scaled down to fit `maxSide`, or a null image when it cannot be
// read or its header says it is larger than kMaxCoverPixels. Safe on any thread.
QImage decodeCover(const QByteArray &bytes, int maxSide = CoverImageStore::kMaxSide);

// The side a cover is decoded at for an Image that asks for `requested` pixels: the smallest
// of the store's sides that holds it, so that one decode serves every view of a kind and none
// is kept much larger than it is drawn. An Image that asks for no size gets kMaxSide.
int coverDecodeSide(QSize requested);

// "image://cover/<URL in base64url>/<radius>/<corners>": the store's covers for Image elements.
class CoverImageProvider : public QQuickAsyncImageProvider {
public:
    explicit CoverImageProvider(CoverImageStore *store)
        : m_store(store) {}
    QQuickImageResponse *requestImageResponse(const QString &id,
                                              const QSize &requestedSize) override;

private:
    QPointer<CoverImageStore> m_store;
};

// The QML side: the image source of a cover URL. Creating it installs the provider on
// the engine, so every Image that uses a source from here finds it.
class CoverImages : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int networkFetches READ networkFetches NOTIFY networkFetchesChanged)
public:
    static constexpr auto kProviderId = "cover";

    static CoverImages *create(QQmlEngine *engine, QJSEngine *);

    // The source of a cover cut to the Image's sourceSize, its corners (one bit each, top
    // left first, clockwise) rounded by `radiusRatio` times its width (0.5: a circle).
    // An empty URL for a song without a cover, so that the fallback shows.
    Q_INVOKABLE QUrl source(const QString &url, qreal radiusRatio = 0, int corners = 15) const;
    int networkFetches() const { return m_store.networkFetches(); }
    CoverImageStore *store() { return &m_store; }

Q_SIGNALS:
    void networkFetchesChanged();

private:
    explicit CoverImages(QObject *parent = nullptr);

    CoverImageStore m_store;
};

} // namespace ostrel
