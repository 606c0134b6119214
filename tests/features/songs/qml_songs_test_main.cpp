// Qt Quick Test runner for the songs screens: a real ostrel-server with three demo songs
// runs on loopback for the whole run, and the engine's container is signed in to it as
// ada@example.com, who has marked the first two songs of the catalogue as favourites.
#include "core/state/blocking_wait.h"
#include "features/auth/repositories/auth_local_repository.h"
#include "features/auth/repositories/auth_remote_repository.h"
#include "features/auth/viewmodel/current_user_notifier.h"
#include "features/songs/repositories/songs_repository.h"
#include "support/local_server.h"
#include "support/qml_test_setup.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

// What the tests may change about the session: a token the server refuses, and back.
class TestSession : public QObject {
    Q_OBJECT
public:
    // The container is borrowed and must outlive this object; the token is kept so that
    // restoreToken() can put back the one that works.
    TestSession(ostrel::StateContainer *container, QString token)
        : m_container(container)
        , m_token(std::move(token)) {}

    Q_INVOKABLE void breakToken() { setToken(QStringLiteral("not-a-token")); }
    Q_INVOKABLE void restoreToken() { setToken(m_token); }

private:
    // Waits until the repository has finished, so a QML test can act on the new token in its next
    // statement.
    void setToken(const QString &token) {
        ostrel::blockingWait(
            m_container->read<ostrel::AuthLocalRepositoryProvider>()->setToken(token));
    }

    ostrel::StateContainer *m_container;
    QString m_token;
};

// Quick Test finds these slots by name through the meta-object, so a renamed slot would still
// compile but no longer run.
class Setup : public QObject {
    Q_OBJECT
public:
    Setup()
        : m_server({.demo = true, .demoSongs = 3, .extraArguments = {"--demo-max-seconds", "2"}}) {}

public slots:
    void applicationAvailable() {
        ostrel::testing::prepareQuickTestApplication();
        // These slots return nothing, so qFatal ends the whole run at the first failed step
        // instead of letting every QML test fail later.
        if (!m_server.start())
            qFatal("The local server did not start: %s", qPrintable(m_server.errorText()));
        ostrel::AuthRemoteRepository accounts(m_server.baseUrl());
        const auto created = ostrel::blockingWait(accounts.signUp(QStringLiteral("ada@example.com"),
                                                                  QStringLiteral("Ada"),
                                                                  QStringLiteral("correct horse")));
        if (created.isFailure())
            qFatal("The test account could not be made: %s",
                   qPrintable(created.failure().message()));
        // The user kept for the run comes from this login; the sign-up result is only checked for
        // failure.
        const auto user = ostrel::blockingWait(
            accounts.login(QStringLiteral("ada@example.com"), QStringLiteral("correct horse")));
        if (user.isFailure())
            qFatal("The test account could not log in: %s", qPrintable(user.failure().message()));
        m_user = user.value();

        ostrel::SongsRepository songs(m_server.baseUrl());
        const auto page = ostrel::blockingWait(
            songs.getSongs(std::nullopt, QString(), ostrel::SongScope::all, m_user->token()));
        // The failure test comes first because value() is read only after a success.
        if (page.isFailure() || page.value().items.size() != 3)
            qFatal("The demo catalogue is not there");
        // Marks items 0 and 1 and leaves item 2 alone, so favourites (2) and the whole catalogue
        // (3) differ in size.
        for (int i = 0; i < 2; ++i)
            ostrel::blockingWait(
                songs.setFavorite(true, page.value().items.at(i).id(), m_user->token()));
    }
    void qmlEngineAvailable(QQmlEngine *engine) {
        m_app = ostrel::testing::attachTestApp(engine, m_server.baseUrl());
        ostrel::StateContainer &container = *m_app->container;
        container.read<ostrel::CurrentUserNotifier>();
        // The session lives in two places: the token in the local repository, the user in the
        // notifier. Both are filled before testSession is exposed to QML.
        ostrel::blockingWait(
            container.read<ostrel::AuthLocalRepositoryProvider>()->setToken(m_user->token()));
        container.holder<ostrel::CurrentUserNotifier>()->setUser(*m_user);
        m_session = std::make_unique<TestSession>(&container, m_user->token());
        engine->rootContext()->setContextProperty(QStringLiteral("testSession"), m_session.get());
    }
    void cleanupTestCase() {
        // The session goes first because it holds a raw pointer to the container that the app
        // provides.
        m_session.reset();
        m_app.reset();
    }

private:
    // Declared first and so destroyed last, after the members that depend on the server.
    ostrel::testing::LocalServer m_server;
    // Empty until applicationAvailable() has logged in; qmlEngineAvailable() dereferences it
    // without a check.
    std::optional<ostrel::UserModel> m_user;
    std::unique_ptr<ostrel::testing::TestApp> m_app;
    std::unique_ptr<TestSession> m_session;
};

QUICK_TEST_MAIN_WITH_SETUP(ostrel_songs_qml, Setup)

#include "qml_songs_test_main.moc"
