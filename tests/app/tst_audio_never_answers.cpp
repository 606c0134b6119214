// A server that takes the request for a song's audio and never answers: the row waits with
// its ring for as long as the engine waits, and once the engine gives up the user reads why.
// The program's root screen runs against a scripted server, with the real engine, whose
// network timeout is shortened so that the test needs no clock of its own.
#include "core/background_audio/mpv_audio_engine.h"
#include "features/player/viewmodel/audio_player_viewmodel.h"
#include "features/songs/view/songs_screen_rules.h"
#include "support/app_window.h"
#include "support/scripted_http_server.h"
#include "support/signed_in_scene.h"
#include "support/test_container.h"

#include "app/app_router.h"
#include "support/test_suite.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;

namespace {

const QByteArray kSongPath = "/media/silent.mp3";

} // namespace

// Writes what happened, in the order it happened.
class EventLog : public QObject {
    Q_OBJECT
public:
    QStringList events;
    QPointer<QQuickItem> button;

public Q_SLOTS:
    void statusChanged() {
        if (!button)
            return;
        const auto status = SongsScreenKinds::Status(button->property("status").toInt());
        events << (status == SongsScreenKinds::Status::Waiting   ? QStringLiteral("ring")
                   : status == SongsScreenKinds::Status::Playing ? QStringLiteral("pause")
                                                                 : QStringLiteral("play"));
    }
};

class TestAudioNeverAnswers : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Material")); }

    void theRowWaitsUntilTheEngineGivesUp() {
        ScriptedHttpServer server;
        const QByteArray page =
            oneSongPage(QString::fromLatin1(kSongPath), QStringLiteral("/media/silent.png"));
        server.setHandler([&](const RecordedRequest &request) {
            if (request.target == kSongPath)
                return ScriptedAnswer::silent();
            if (request.target.startsWith("/song/list"))
                return ScriptedAnswer::json(200, page);
            return ScriptedAnswer::respond(404, "", "");
        });
        auto engine = std::make_shared<MpvAudioEngine>(2s);
        TestApp app(server.baseUrl(),
                    {Override::withState<AudioPlayer>(std::shared_ptr<AudioEngine>(engine))});
        AppWindow scene(*app.container);
        QVERIFY(scene.window);
        QVERIFY(QTest::qWaitForWindowExposed(scene.window));
        signInOnScene(app);
        if (QTest::currentTestFailed())
            return;
        AppRouter *router = app.container->read<AppRouterProvider>().get();
        router->go(QStringLiteral("/library"));

        EventLog log;
        QTRY_VERIFY_WITH_TIMEOUT(log.button = scene.find(QStringLiteral("rowPlayButton")), 20000);
        QVERIFY(QQmlProperty(log.button, QStringLiteral("status"))
                    .connectNotifySignal(&log, SLOT(statusChanged())));
        Subscription errors = engine->subscribeErrors([&](const EngineError &) {
            const bool asked = std::any_of(
                server.requests().begin(), server.requests().end(),
                [](const RecordedRequest &request) { return request.target == kSongPath; });
            log.events << (asked ? QStringLiteral("engine gave up")
                                 : QStringLiteral("engine gave up before asking"));
        });

        QVERIFY(scene.clickAt(log.button));
        QQuickItem *message = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((message = scene.find(QStringLiteral("snackbarText"))) &&
                                     message->property("text").toString().startsWith(
                                         QStringLiteral("Could not play this song: ")),
                                 30000);
        QVERIFY(log.button);
        // The ring from the press until the engine gave up, and play once it had.
        QCOMPARE(log.events, (QStringList{QStringLiteral("ring"), QStringLiteral("engine gave up"),
                                          QStringLiteral("play")}));
    }
};

OSTREL_TEST_MAIN(TestAudioNeverAnswers)
#include "tst_audio_never_answers.moc"
