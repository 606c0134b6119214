// Qt Quick Test runner for the playlist screen: a real ostrel-server with three demo songs
// runs on loopback for the whole run, and the engine's container is signed in to it. The
// fixture makes playlists and plays the account's other device.
#include "core/state/blocking_wait.h"
#include "features/auth/repositories/auth_local_repository.h"
#include "features/auth/viewmodel/current_user_notifier.h"
#include "features/playlists/repositories/playlists_repository.h"
#include "features/songs/repositories/songs_repository.h"
#include "support/local_server.h"
#include "support/qml_test_setup.h"
#include "testkit/accounts.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

// Drives the playlist screen's QML tests against a live server and lets them check what that
// server really holds. Setup does its work in two steps: before any engine exists it starts the
// server, makes an account with two log-ins and builds the fixture; once an engine is there it
// signs the app in and exposes the fixture to QML. Calls on the fixture go through its own
// repository, not the app's container, so their answers don't depend on what the screen shows.
// Each one blocks until the reply is in.
class PlaylistFixture : public QObject {
    Q_OBJECT
public:
    PlaylistFixture(QString baseUrl, QString token, QString otherDeviceToken, QStringList songIds)
        : m_repository(std::move(baseUrl))
        , m_token(std::move(token))
        , m_otherDeviceToken(std::move(otherDeviceToken))
        , m_songIds(std::move(songIds)) {}

    // A new playlist holding the three songs in catalogue order.
    Q_INVOKABLE ostrel::PlaylistModel makePlaylist(const QString &name) {
        const auto made = ostrel::blockingWait(m_repository.createPlaylist(name, m_token));
        if (made.isFailure())
            qFatal("No playlist: %s", qPrintable(made.failure().message()));
        // A failure here ends the whole run through qFatal, since a test without its playlist
        // could prove nothing.
        const auto added = ostrel::blockingWait(m_repository.addSongs(
            made.value().id(), m_songIds, std::nullopt, std::nullopt, m_token));
        if (added.isFailure())
            qFatal("No songs added: %s", qPrintable(added.failure().message()));
        // The playlist in `made` dates from before the songs went in, so the one from the second
        // reply is returned.
        return added.value().playlist;
    }
    Q_INVOKABLE QStringList songIds() const { return m_songIds; }
    // The song ids in the playlist's order on the server.
    Q_INVOKABLE QStringList serverOrder(const QString &playlistId) {
        // A failed load gives an empty list, the same result as a playlist without songs.
        const auto page =
            ostrel::blockingWait(m_repository.getPlaylistSongs(playlistId, std::nullopt, m_token));
        QStringList ids;
        if (page.isSuccess())
            for (const ostrel::PlaylistEntry &entry : page.value().items)
                ids << entry.song.id();
        return ids;
    }
    Q_INVOKABLE QString serverName(const QString &playlistId) {
        const auto playlist = ostrel::blockingWait(m_repository.getPlaylist(playlistId, m_token));
        return playlist.isSuccess() ? playlist.value().name() : QString();
    }
    // The other device moves the last song to the front.
    Q_INVOKABLE bool moveLastFirstElsewhere(const QString &playlistId) {
        // The order is read afresh from the server, and the move names an entry id, not a song id.
        // Songs 0, 1, 2 become 2, 0, 1. The empty check must come before last(), which needs at
        // least one item.
        const auto page = ostrel::blockingWait(
            m_repository.getPlaylistSongs(playlistId, std::nullopt, m_otherDeviceToken));
        if (page.isFailure() || page.value().items.isEmpty())
            return false;
        return ostrel::blockingWait(m_repository.moveEntry(playlistId,
                                                           page.value().items.last().entryId, 0,
                                                           std::nullopt, m_otherDeviceToken))
            .isSuccess();
    }

private:
    ostrel::PlaylistsRepository m_repository;
    QString m_token;
    QString m_otherDeviceToken;
    QStringList m_songIds;
};

// Qt Quick Test finds these slots by name, so a renamed one is silently no longer called.
class Setup : public QObject {
    Q_OBJECT
public:
    Setup()
        : m_server({.demo = true, .demoSongs = 3, .extraArguments = {"--demo-max-seconds", "2"}}) {}

public slots:
    void applicationAvailable() {
        ostrel::testing::prepareQuickTestApplication();
        if (!m_server.start())
            qFatal("The local server did not start: %s", qPrintable(m_server.errorText()));
        m_account = ostrel::testkit::createAccount(m_server.port(), QStringLiteral("Ada"));
        if (m_account.token.isEmpty())
            qFatal("The test account could not be made");
        const QString otherDevice = ostrel::testkit::logIn(m_server.port(), m_account);
        ostrel::SongsRepository songs(m_server.baseUrl());
        const auto page = ostrel::blockingWait(
            songs.getSongs(std::nullopt, QString(), ostrel::SongScope::all, m_account.token));
        // The 3 matches demoSongs in the constructor; change both together.
        if (page.isFailure() || page.value().items.size() != 3)
            qFatal("The demo catalogue is not there");
        QStringList ids;
        for (const ostrel::SongModel &song : page.value().items)
            ids << song.id();
        m_fixture = std::make_unique<PlaylistFixture>(m_server.baseUrl(), m_account.token,
                                                      otherDevice, ids);
    }
    void qmlEngineAvailable(QQmlEngine *engine) {
        m_app = ostrel::testing::attachTestApp(engine, m_server.baseUrl());
        ostrel::StateContainer &container = *m_app->container;
        container.read<ostrel::CurrentUserNotifier>();
        // Waiting here means the token is stored before the user is set.
        ostrel::blockingWait(
            container.read<ostrel::AuthLocalRepositoryProvider>()->setToken(m_account.token));
        container.holder<ostrel::CurrentUserNotifier>()->setUser(
            ostrel::UserModel(m_account.id, m_account.name, m_account.email, m_account.token));
        // The context property takes no ownership; m_fixture keeps the object alive until Setup is
        // destroyed.
        engine->rootContext()->setContextProperty(QStringLiteral("fixture"), m_fixture.get());
    }
    // Setup outlives the application object, so the app's container is released here, while that
    // object still exists.
    void cleanupTestCase() { m_app.reset(); }

private:
    // Declared first and so destroyed last, after the fixture and app that talk to it.
    ostrel::testing::LocalServer m_server;
    ostrel::testkit::Account m_account;
    std::unique_ptr<PlaylistFixture> m_fixture;
    std::unique_ptr<ostrel::testing::TestApp> m_app;
};

QUICK_TEST_MAIN_WITH_SETUP(ostrel_playlists_qml, Setup)

#include "qml_playlists_test_main.moc"
