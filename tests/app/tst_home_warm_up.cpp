// A signed-in start asks for Home's first page, and reads its first covers ahead, while the
// stored session is still being checked; once the check has settled the page is Home's, or
// nobody's.
#include "app/home_warm_up.h"
#include "core/state/blocking_wait.h"
#include "core/state/state_container.h"
#include "features/auth/repositories/auth_local_repository.h"
#include "features/auth/repositories/auth_remote_repository.h"
#include "features/auth/viewmodel/current_user_notifier.h"
#include "features/songs/viewmodel/song_list_viewmodel.h"
#include "support/local_server.h"
#include "support/scripted_http_server.h"
#include "support/test_container.h"
#include "support/test_suite.h"
#include "testkit/accounts.h"
#include "testkit/http_exchange.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTest>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

const SongList::Key kHomeList{QString(), SongScope::all};

// The session check, held until the test lets it answer, and then answered with what the
// real server says to it. Which of the check and the page answers first is otherwise up to
// the machine's load; held, the page is surely in while the check is still out.
class HeldSessionCheck {
public:
    explicit HeldSessionCheck(quint16 serverPort)
        : m_serverPort(serverPort) {
        m_front.setHandler([this](const RecordedRequest &) {
            return ScriptedAnswer::takeOverWith(
                [this](QTcpSocket *socket, const RecordedRequest &request) {
                    m_socket = socket;
                    m_request = request;
                });
        });
    }
    QString baseUrl() const { return m_front.baseUrl(); }
    bool asked() const { return !m_socket.isNull(); }

    void answer() {
        const testkit::Reply reply =
            testkit::request(m_serverPort, m_request.method, m_request.target,
                             {{"Authorization", m_request.header("authorization")}});
        m_socket->write("HTTP/1.1 " + QByteArray::number(reply.status) +
                        " Answer\r\nContent-Type: application/json\r\nContent-Length: " +
                        QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n" +
                        reply.body);
        m_socket->disconnectFromHost();
    }

private:
    quint16 m_serverPort;
    ScriptedHttpServer m_front;
    QPointer<QTcpSocket> m_socket;
    RecordedRequest m_request;
};

} // namespace

class TestHomeWarmUp : public QObject {
    Q_OBJECT

    LocalServer m_server{demoOf(8)};

    static LocalServer::Options demoOf(int songs) {
        LocalServer::Options options;
        options.demo = true;
        options.demoSongs = songs;
        return options;
    }
    QString m_token;

private slots:
    void initTestCase() {
        QVERIFY2(m_server.start(), qPrintable(m_server.errorText()));
        m_token = testkit::createAccount(m_server.port()).token;
        QVERIFY(!m_token.isEmpty());
    }

    // With the stored token the page is asked for at once, before the check has answered;
    // its first covers are read ahead as soon as it is in. Held by a screen (as Home holds
    // it once the router leads there) the page outlasts the warm-up; held by nobody, it
    // goes once the check has settled.
    void thePageIsAskedForWhileTheSessionIsChecked_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("screenTakesItOver");
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed in, Home takes the page") << "token" << true << true;
        QTest::newRow("signed in, nobody takes it") << "token" << false << true;
        QTest::newRow("a token the server refuses") << "refused" << false << false;
    }
    void thePageIsAskedForWhileTheSessionIsChecked() {
        QFETCH(QString, stored);
        QFETCH(bool, screenTakesItOver);
        QFETCH(bool, signedIn);
        HeldSessionCheck check(m_server.port());
        TestApp app(m_server.baseUrl(),
                    {Override::withState<AuthRemoteRepositoryProvider>(
                        std::make_shared<AuthRemoteRepository>(check.baseUrl()))});
        StateContainer &container = *app.container;
        QVERIFY(blockingWait(container.read<AuthLocalRepositoryProvider>()->setToken(
            stored == QLatin1String("token") ? m_token : QStringLiteral("not-a-token"))));

        QList<QUrl> readAhead;
        int readAheadCalls = 0;
        HomeWarmUp warmUp(container, [&](const QList<QUrl> &covers) {
            ++readAheadCalls;
            readAhead = covers;
        });
        QVERIFY(warmUp.holdsList());
        QVERIFY(container.exists<SongList>(kHomeList));
        QVERIFY(container.read<CurrentUserNotifier>().isLoading());
        SongList *list = container.holder<SongList>(kHomeList);
        std::optional<Subscription> screen;
        if (screenTakesItOver)
            screen.emplace(container.observe<SongList>(kHomeList));

        // The page comes in (or, for a refused token, is refused) while the check is out.
        QTRY_VERIFY_WITH_TIMEOUT(check.asked(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!list->state().isLoading(), 20000);
        QVERIFY(container.read<CurrentUserNotifier>().isLoading());
        QVERIFY(warmUp.holdsList());
        check.answer();
        QTRY_VERIFY_WITH_TIMEOUT(!container.read<CurrentUserNotifier>().isLoading(), 20000);
        QCOMPARE(container.read<CurrentUserNotifier>().value().value_or(std::nullopt).has_value(),
                 signedIn);
        QTRY_VERIFY_WITH_TIMEOUT(!warmUp.holdsList(), 20000);
        container.flush();
        QCOMPARE(container.exists<SongList>(kHomeList), screenTakesItOver);

        if (!signedIn) {
            QCOMPARE(readAheadCalls, 0);
            return;
        }
        if (screenTakesItOver) {
            // The same list, its page in: Home asks for nothing again.
            QCOMPARE(container.holder<SongList>(kHomeList), list);
            QTRY_VERIFY_WITH_TIMEOUT(list->state().hasValue(), 20000);
            const QList<SongModel> &songs = list->state().value()->items;
            QCOMPARE(readAheadCalls, 1);
            QCOMPARE(readAhead.size(), HomeWarmUp::kCoversReadAhead);
            for (int i = 0; i < readAhead.size(); ++i)
                QCOMPARE(readAhead.at(i), QUrl(songs.at(i).thumbnailUrl()));
        }
    }

    // A start without a stored token goes to sign-up: nothing is asked for.
    void aSignedOutStartAsksForNothing() {
        TestApp app(m_server.baseUrl());
        int readAheadCalls = 0;
        HomeWarmUp warmUp(*app.container, [&](const QList<QUrl> &) { ++readAheadCalls; });
        QVERIFY(!warmUp.holdsList());
        QVERIFY(!app.container->exists<SongList>(kHomeList));
        QTest::qWait(200);
        QVERIFY(!app.container->exists<SongList>(kHomeList));
        QCOMPARE(readAheadCalls, 0);
    }
};

OSTREL_TEST_MAIN(TestHomeWarmUp)
#include "tst_home_warm_up.moc"
