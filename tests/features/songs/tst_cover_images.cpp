// Covers come from the server as bytes of any size and any claimed picture size: the
// store keeps what it reads bounded and decodes only pictures a real upload could hold.
#include "features/songs/view/cover_images.h"
#include "support/scripted_http_server.h"
#include "support/test_suite.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

Q_DECLARE_METATYPE(ostrel::testing::ScriptedAnswer)

using namespace ostrel;
using namespace ostrel::testing;

namespace {

QByteArray encoded(const QImage &image, const char *format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage filled(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

// A binary PPM whose header claims `size`, with only a few pixels behind it: a reader
// that trusts the header would set aside width x height x 3 bytes.
QByteArray claimedPicture(QSize size) {
    return "P6\n" + QByteArray::number(size.width()) + ' ' + QByteArray::number(size.height()) +
           "\n255\n" + QByteArray(300, '\x40');
}

} // namespace

class TestCoverImages : public QObject {
    Q_OBJECT
private slots:
    void decodeSideFitsTheView_data() {
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<int>("side");

        QTest::newRow("a row at 1x") << QSize(56, 56) << CoverImageStore::kMaxSmallSide;
        QTest::newRow("a library row at 2x") << QSize(140, 140) << CoverImageStore::kMaxSmallSide;
        QTest::newRow("just past a row") << QSize(161, 100) << CoverImageStore::kMaxSide;
        QTest::newRow("a card at 2x") << QSize(360, 360) << CoverImageStore::kMaxSide;
        QTest::newRow("the player's artwork") << QSize(840, 840) << CoverImageStore::kMaxLargeSide;
        QTest::newRow("no size asked for") << QSize() << CoverImageStore::kMaxSide;
        QTest::newRow("an empty size") << QSize(0, 0) << CoverImageStore::kMaxSide;
    }
    void decodeSideFitsTheView() {
        QFETCH(QSize, requested);
        QFETCH(int, side);
        QCOMPARE(coverDecodeSide(requested), side);
    }

    void fetchesBoundedCovers_data() {
        QTest::addColumn<ScriptedAnswer>("answer");
        QTest::addColumn<QSize>("size"); // invalid: no cover

        QTest::newRow("a cover larger than shown is scaled to the shown size")
            << ScriptedAnswer::respond(200, encoded(filled({720, 540}), "PNG"), "image/png")
            << QSize(CoverImageStore::kMaxSide, 270);
        QTest::newRow("a small cover stays as it is")
            << ScriptedAnswer::respond(200, encoded(filled({64, 64}), "JPEG"), "image/jpeg")
            << QSize(64, 64);
        QTest::newRow("a body that never ends")
            << ScriptedAnswer::endless(200, "image/png") << QSize();
        QTest::newRow("a declared length past the upload bound")
            << ScriptedAnswer::endless(200, "image/png", CoverImageStore::kMaxCoverBytes + 1)
            << QSize();
        QTest::newRow("a picture that claims 20000 x 20000 pixels")
            << ScriptedAnswer::respond(200, claimedPicture({20000, 20000}),
                                       "image/x-portable-pixmap")
            << QSize();
        QTest::newRow("a picture one row past the pixel bound")
            << ScriptedAnswer::respond(200, claimedPicture({4000, 4001}), "image/x-portable-pixmap")
            << QSize();
        QTest::newRow("bytes that are no picture")
            << ScriptedAnswer::respond(200, "<html>", "image/png") << QSize();
        QTest::newRow("an error status")
            << ScriptedAnswer::respond(404, encoded(filled({64, 64}), "PNG"), "image/png")
            << QSize();
    }
    void fetchesBoundedCovers() {
        QFETCH(ScriptedAnswer, answer);
        QFETCH(QSize, size);
        ScriptedHttpServer server;
        server.answerAlways(answer);
        CoverImageStore store;

        bool done = false;
        QImage cover;
        store.fetch(QUrl(server.baseUrl() + QStringLiteral("/media/cover.png")),
                    [&](const QImage &image) {
                        cover = image;
                        done = true;
                    });
        QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
        QCOMPARE(cover.isNull() ? QSize() : cover.size(), size);
        // Stopped near the bound, whatever the kernel's buffers held on the way; a
        // client that reads on sends gigabytes before the time limit.
        QVERIFY2(server.endlessBytesSent() < CoverImageStore::kMaxCoverBytes + 64 * 1024 * 1024,
                 qPrintable(QString::number(server.endlessBytesSent())));
    }

    // Covers that never end, asked for at once, are each read no further than the bound:
    // one aborted answer is not drained while the others are read.
    void coversThatNeverEndAtOnce() {
        ScriptedHttpServer server;
        server.answerAlways(ScriptedAnswer::endless(200, "image/png"));
        CoverImageStore store;
        int done = 0;
        for (int i = 0; i < 3; ++i)
            store.fetch(QUrl(server.baseUrl() + QStringLiteral("/media/cover%1.png").arg(i)),
                        [&](const QImage &) { ++done; });
        QTRY_COMPARE_WITH_TIMEOUT(done, 3, 30000);
        QVERIFY2(server.endlessBytesSent() <
                     3 * (CoverImageStore::kMaxCoverBytes + 64 * 1024 * 1024),
                 qPrintable(QString::number(server.endlessBytesSent())));
    }

    // The player's artwork is decoded at the large side, and rows' covers at the small one,
    // each once, from one read of the cover.
    void eachSideDecodedOnce() {
        ScriptedHttpServer server;
        server.answerAlways(
            ScriptedAnswer::respond(200, encoded(filled({1600, 1200}), "PNG"), "image/png"));
        CoverImageStore store;
        const QUrl url(server.baseUrl() + QStringLiteral("/media/cover.png"));
        QList<QSize> sizes;
        for (const int side :
             {CoverImageStore::kMaxSide, CoverImageStore::kMaxLargeSide, CoverImageStore::kMaxSide})
            store.fetch(
                url, [&](const QImage &image) { sizes << image.size(); }, side);
        QTRY_COMPARE_WITH_TIMEOUT(sizes.size(), 3, 20000);
        std::sort(sizes.begin(), sizes.end(),
                  [](QSize a, QSize b) { return a.width() < b.width(); });
        QCOMPARE(sizes, (QList<QSize>{{CoverImageStore::kMaxSide, 270},
                                      {CoverImageStore::kMaxSide, 270},
                                      {CoverImageStore::kMaxLargeSide, 768}}));
        QCOMPARE(server.requests().size(), 1);
    }

    // Waiters for one cover share one fetch, and a cover read once is not asked for again.
    void oneFetchPerCover() {
        ScriptedHttpServer server;
        server.answerAlways(
            ScriptedAnswer::respond(200, encoded(filled({32, 32}), "PNG"), "image/png"));
        CoverImageStore store;
        const QUrl url(server.baseUrl() + QStringLiteral("/media/cover.png"));
        int delivered = 0;
        for (int i = 0; i < 3; ++i)
            store.fetch(url, [&](const QImage &image) { delivered += image.isNull() ? 0 : 1; });
        QTRY_COMPARE_WITH_TIMEOUT(delivered, 3, 20000);
        store.fetch(url, [&](const QImage &image) { delivered += image.isNull() ? 0 : 1; });
        QCOMPARE(delivered, 4);
        QCOMPARE(server.requests().size(), 1);
    }

    // A cover read ahead of its views is read once, however often it is read ahead: a view
    // that asks for it while it is read or after waits only for its decode. A read that
    // failed is not kept, so the view asks the server again.
    void coversReadAheadAreReadOnce_data() {
        QTest::addColumn<bool>("firstReadFails");
        QTest::addColumn<bool>("askedAfterTheRead");
        QTest::addColumn<int>("reads");
        QTest::newRow("asked for while it is read") << false << false << 1;
        QTest::newRow("asked for after the read") << false << true << 1;
        QTest::newRow("the read failed") << true << true << 2;
    }
    void coversReadAheadAreReadOnce() {
        QFETCH(bool, firstReadFails);
        QFETCH(bool, askedAfterTheRead);
        QFETCH(int, reads);
        ScriptedHttpServer server;
        const QByteArray picture = encoded(filled({400, 300}), "PNG");
        int answered = 0;
        server.setHandler([&](const RecordedRequest &) {
            return firstReadFails && answered++ == 0
                       ? ScriptedAnswer::respond(503, "busy", "text/plain")
                       : ScriptedAnswer::respond(200, picture, "image/png");
        });
        CoverImageStore store;
        const QUrl url(server.baseUrl() + QStringLiteral("/media/cover.png"));
        store.prefetch(url);
        store.prefetch(url);
        if (askedAfterTheRead) {
            QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, 20000);
            // Time for the answer to come in and be kept (or dropped).
            QTest::qWait(300);
            store.prefetch(url);
        }
        QImage shown;
        store.fetch(
            url, [&](const QImage &image) { shown = image; }, CoverImageStore::kMaxSmallSide);
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isNull(), 20000);
        QCOMPARE(shown.size(), QSize(CoverImageStore::kMaxSmallSide, 120));
        QCOMPARE(server.requests().size(), reads);
        QCOMPARE(store.networkFetches(), reads);
    }
};

OSTREL_TEST_MAIN(TestCoverImages)
#include "tst_cover_images.moc"
