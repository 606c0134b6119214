/*
 * Builds a playing environment for the player tests: a local server, one signed-in app and, on
 * request, a second app on the same account. The constructor runs the whole setup and keeps the
 * outcome, so callers check ready() before using anything else. Playback calls then go to the
 * first app's container, while the second app records incoming commands and publishes states
 * through its own connection. Calls end either in a blocking wait, in settle(), or, for play(),
 * without waiting at all.
 */
#include "player_test_kit.h"

#include "core/state/detached_task.h"
#include "remote_test_support.h"

#include "core/state/blocking_wait.h"
#include "features/auth/viewmodel/current_user_notifier.h"
#include "features/player/viewmodel/audio_player_viewmodel.h"
#include "features/player/viewmodel/normalize_volume.h"
#include "features/player/viewmodel/play_queue_viewmodel.h"
#include "features/player/viewmodel/player_viewmodel.h"
#include "features/remote/model/remote_playback_state.h"
#include "features/remote/viewmodel/remote_connection_viewmodel.h"
#include "features/remote/viewmodel/remote_output_viewmodel.h"
#include "features/songs/repositories/songs_repository.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace ostrel::testing {

namespace {

LocalServer::Options serverOptions(const PlayerTestKit::Options &options) {
    LocalServer::Options server;
    server.demo = true;
    server.demoSongs = options.demoSongs;
    // Song length is a server argument, so a test picks it per kit: the one that seeks to 61.5 s
    // asks for 70.
    server.extraArguments = {QStringLiteral("--demo-max-seconds"),
                             QString::number(options.demoMaxSeconds)};
    return server;
}

// Checks the condition before the deadline, so one that already holds succeeds even with ms at 0.
// qWait keeps events running between checks; a plain sleep would stall the network traffic being
// waited for.
bool waitUntil(const std::function<bool()> &condition, int ms = 20000) {
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

} // namespace

PlayerTestKit::PlayerTestKit(Options options, QObject *parent)
    : QObject(parent)
    , m_server(serverOptions(options)) {
    m_ready = setUp(options);
}

PlayerTestKit::~PlayerTestKit() {
    // Subscriptions end while both apps still exist. Members then go in reverse order of
    // declaration, which leaves the server until after the apps.
    m_keepChannel.reset();
    m_keepOtherChannel.reset();
}

bool PlayerTestKit::setUp(const Options &options) {
    if (!m_server.start()) {
        m_error = m_server.errorText();
        return false;
    }
    const QString email = QStringLiteral("player@example.com");
    const UserModel user = signUpAndLogIn(m_server.baseUrl(), QStringLiteral("Ada"), email);
    m_app = std::make_unique<TestApp>(m_server.baseUrl());
    blockingWait(container().holder<CurrentUserNotifier>()->future());
    container().holder<CurrentUserNotifier>()->setUser(user);
    // The subscription is held in a member so that the connection stays observed after setUp
    // returns.
    m_keepChannel = container().observe<RemoteConnection>();

    SongsRepository songs(m_server.baseUrl());
    const auto page =
        blockingWait(songs.getSongs(std::nullopt, QString(), SongScope::all, user.token()));
    if (page.isFailure()) {
        m_error = page.failure().message();
        return false;
    }
    m_songs = page.value().items;

    // Without a second device m_other stays null, so publishFromOther() may not be called on such
    // a kit.
    if (!options.secondDevice)
        return true;
    m_other = std::make_unique<TestApp>(m_server.baseUrl());
    StateContainer &other = *m_other->container;
    blockingWait(other.holder<CurrentUserNotifier>()->future());
    other.holder<CurrentUserNotifier>()->setUser(logInAgain(m_server.baseUrl(), user));
    m_keepOtherChannel = other.observe<RemoteConnection>();
    connect(other.holder<RemoteConnection>(), &RemoteConnection::commands, this,
            [this](const RemoteCommand &command) {
                QString entry = command.action;
                // A command "x" with value 0.5 is recorded as "x 0.5", and one without a value as
                // plain "x".
                if (command.data.contains(QStringLiteral("value")))
                    entry +=
                        u' ' + command.data.value(QStringLiteral("value")).toVariant().toString();
                m_received << entry;
                Q_EMIT receivedChanged();
            });
    // Each side has to list the other: the first app needs a target to control, and the second
    // must be connected to receive.
    const bool listed = waitUntil([this] {
        return !container().read<RemoteConnection>().others().isEmpty() &&
               !m_other->container->read<RemoteConnection>().others().isEmpty();
    });
    if (!listed)
        m_error = QStringLiteral("the two devices did not see each other");
    return listed;
}

// A failed load becomes false plus the exception's text. Success leaves an older text in place, so
// read errorText() only after false.
bool PlayerTestKit::selectSong(const SongModel &song) {
    try {
        blockingWait(container().holder<CurrentSong>()->select(song));
        return true;
    } catch (const std::exception &error) {
        m_error = QString::fromUtf8(error.what());
        return false;
    }
}

void PlayerTestKit::play(int index) {
    // The lambda captures nothing and takes its arguments by value, so they live in the
    // coroutine's frame after play() has returned. Failures are swallowed; tests notice them by
    // playback not starting.
    auto play = [](CurrentSong *current, SongModel song) -> QCoro::Task<> {
        try {
            co_await current->playOrToggle(song);
        } catch (const std::exception &) {
        }
    };
    startDetached(play(container().holder<CurrentSong>(), m_songs.value(index)), "Playing");
}

void PlayerTestKit::fillQueue(int count) {
    QList<SongModel> queue;
    for (int i = 0; i < count; ++i) {
        // Songs repeat in turn under new ids: with 3 songs and a count of 5, indexes 0, 1, 2, 0, 1
        // get the suffixes -0 to -4. A positive count needs at least one song, as the modulo
        // divides by the list's size.
        QJsonObject map = m_songs.value(i % int(m_songs.size())).toMap(baseUrl()).toObject();
        map.insert(QStringLiteral("id"),
                   map.value(QStringLiteral("id")).toString() + QStringLiteral("-%1").arg(i));
        queue.append(SongModel::fromMap(map, baseUrl()));
    }
    container().holder<PlayQueue>()->setQueue(queue);
}

bool PlayerTestKit::pause() {
    const auto engine = container().read<AudioPlayer>();
    if (!engine)
        return false;
    // The by-value shared_ptr keeps the engine alive until the pause has finished.
    blockingWait([](std::shared_ptr<AudioEngine> engine) -> QCoro::Task<bool> {
        co_await engine->pause();
        co_return true;
    }(engine));
    return true;
}

bool PlayerTestKit::controlOtherDevice() {
    const auto others = container().read<RemoteConnection>().others();
    if (others.isEmpty())
        return false;
    container().holder<RemoteOutput>()->setDevice(others.first().id);
    settle(container());
    return true;
}

void PlayerTestKit::playHere() {
    container().holder<RemoteOutput>()->setDevice(std::nullopt);
    settle(container());
}

QString PlayerTestKit::otherDeviceName() const {
    const auto others = m_app->container->read<RemoteConnection>().others();
    return others.isEmpty() ? QString() : others.first().name;
}

void PlayerTestKit::publishFromOther(double volume) {
    RemotePlaybackState state;
    state.song = m_songs.value(0);
    state.volume = volume;
    state.durationMs = 20000;
    state.positionMs = 5000;
    m_other->container->holder<RemoteConnection>()->sendState(state.toMap(m_server.baseUrl()));
}

void PlayerTestKit::clearReceived() {
    m_received.clear();
    Q_EMIT receivedChanged();
}

bool PlayerTestKit::engineNormalizes() {
    // Dereferences the engine unchecked, unlike pause(), so one must exist already.
    return container().read<AudioPlayer>()->loudnessTarget().has_value();
}

bool PlayerTestKit::normalizesOnNextStart() const {
    // A temporary second app on the same profile reads the setting, so the answer comes from what
    // was stored rather than from the running app's memory.
    const TestApp next(m_server.baseUrl(), {}, m_app->profile);
    return next.container->read<NormalizeVolume>();
}

} // namespace ostrel::testing
