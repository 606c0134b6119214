// Every cover the program shows, the player's artwork and the mini player's included, is read
// through the cover store: a cover that redirects to another host, never ends, or claims a
// huge picture fetches nothing from elsewhere, stops at the bound, and shows the fallback. The
// program's root screen plays a song from a scripted server and opens the player.
#include "support/app_window.h"
#include "support/scripted_http_server.h"
#include "support/signed_in_scene.h"
#include "support/test_container.h"
#include "testkit/fixtures.h"

#include "app/app_router.h"
#include "features/player/viewmodel/player_viewmodel.h"
#include "features/songs/view/cover_images.h"
#include "support/test_suite.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

Q_DECLARE_METATYPE(ostrel::testing::ScriptedAnswer)

using namespace ostrel;
using namespace ostrel::testing;

namespace {

const QByteArray kCoverPath = "/media/cover.png";

quint32 crc32(const QByteArray &bytes) {
    quint32 crc = 0xFFFFFFFF;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

// A small PNG whose header (with its checksum) says 20000 x 20000.
QByteArray claimedPng() {
    QByteArray png = testkit::pngFile(8, 8);
    const QByteArray side("\x00\x00\x4e\x20", 4);
    png.replace(16, 4, side);
    png.replace(20, 4, side);
    const quint32 crc = crc32(png.mid(12, 17)); // "IHDR" and its 13 bytes
    for (int i = 0; i < 4; ++i)
        png[29 + i] = char(crc >> (24 - 8 * i));
    return png;
}

// Image.Ready and Image.Error: an image that is neither is still loading.
constexpr int kReady = 1;
constexpr int kError = 3;

} // namespace

class TestOutsideCovers : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Material")); }

    void everyCoverIsBounded_data() {
        QTest::addColumn<bool>("redirect");
        QTest::addColumn<ScriptedAnswer>("cover");

        QTest::newRow("a redirect to another host") << true << ScriptedAnswer();
        QTest::newRow("a body that never ends")
            << false << ScriptedAnswer::endless(200, "image/png");
        QTest::newRow("a header that claims 20000 x 20000 pixels")
            << false << ScriptedAnswer::respond(200, claimedPng(), "image/png");
    }
    void everyCoverIsBounded() {
        QFETCH(bool, redirect);
        QFETCH(ScriptedAnswer, cover);

        ScriptedHttpServer otherHost(QHostAddress(QStringLiteral("127.0.0.2")));
        otherHost.answerAlways(ScriptedAnswer::respond(200, testkit::pngFile(64, 64), "image/png"));
        ScriptedHttpServer server;
        const QByteArray page =
            oneSongPage(QStringLiteral("/media/song.wav"), QString::fromLatin1(kCoverPath));
        const QByteArray wav = testkit::wavFile(30.0);
        const QByteArray elsewhere = otherHost.baseUrl().toUtf8() + kCoverPath;
        server.setHandler([&](const RecordedRequest &request) {
            if (request.target.startsWith("/song/list"))
                return ScriptedAnswer::json(200, page);
            if (request.target == "/media/song.wav")
                return ScriptedAnswer::respond(200, wav, "audio/wav");
            if (request.target == kCoverPath)
                return redirect ? ScriptedAnswer::redirect(302, elsewhere) : cover;
            return ScriptedAnswer::respond(404, "", "");
        });

        TestApp app(server.baseUrl());
        AppWindow scene(*app.container);
        QVERIFY(scene.window);
        QVERIFY(QTest::qWaitForWindowExposed(scene.window));
        signInOnScene(app);
        if (QTest::currentTestFailed())
            return;
        AppRouter *router = app.container->read<AppRouterProvider>().get();
        router->go(QStringLiteral("/library"));
        QQuickItem *play = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(play = scene.find(QStringLiteral("rowPlayButton")), 20000);
        QVERIFY(scene.clickAt(play));
        QTRY_VERIFY_WITH_TIMEOUT(app.container->read<CurrentSong>().has_value(), 20000);
        router->push(QStringLiteral("/player"),
                     QVariant::fromValue(*app.container->read<CurrentSong>()));

        // The player's artwork and the mini player's, once each has settled. A failed image
        // hides behind its fallback, so hidden items count too.
        const auto artworks = [&] {
            QList<QQuickItem *> found;
            scene.visitItems(
                [&](QQuickItem *item) {
                    if (item->objectName() == QLatin1String("artworkImage") &&
                        !item->property("source").toUrl().isEmpty())
                        found << item;
                },
                nullptr, AppWindow::Items::All);
            return found;
        };
        const auto settled = [&] {
            const QList<QQuickItem *> images = artworks();
            return images.size() >= 2 && std::all_of(images.begin(), images.end(), [](auto *image) {
                       const int status = image->property("status").toInt();
                       return status == kReady || status == kError;
                   });
        };
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 30000);
        for (QQuickItem *image : artworks()) {
            const QString source = image->property("source").toUrl().toString();
            QVERIFY2(source.startsWith(QStringLiteral("image://cover/")), qPrintable(source));
            QCOMPARE(image->property("status").toInt(), kError);
        }
        QVERIFY(otherHost.requests().isEmpty());
        // Each cover read stops near its bound, whatever the kernel's buffers held.
        QVERIFY2(server.endlessBytesSent() <
                     4 * (CoverImageStore::kMaxCoverBytes + 64 * 1024 * 1024),
                 qPrintable(QString::number(server.endlessBytesSent())));
    }
};

OSTREL_TEST_MAIN(TestOutsideCovers)
#include "tst_outside_covers.moc"
