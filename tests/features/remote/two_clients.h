#pragma once

#include "media_delay_proxy.h"
#include "remote_device_fixture.h"
#include "support/local_server.h"

#include "core/background_audio/mpv_audio_engine.h"
#include "features/player/viewmodel/audio_player_viewmodel.h"
#include "features/player/viewmodel/play_queue_viewmodel.h"
#include "features/player/viewmodel/player_viewmodel.h"
#include "features/remote/viewmodel/playback_transfer_viewmodel.h"
#include "features/remote/viewmodel/remote_output_viewmodel.h"
#include "features/remote/viewmodel/remote_receiver_viewmodel.h"
#include "features/songs/repositories/songs_repository.h"

#include <QTest>

#include <chrono>
#include <memory>

// Hidden from moc, whose tokenizer trips over the raw strings below.
#ifndef Q_MOC_RUN
namespace ostrel::testing {

// Positions and lengths as the tests compare them, in whole milliseconds.
inline qint64 ms(MediaDuration duration) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

// One running client of the account: its own profile and container, the real engine
// (null output) and channel, with the queue and the receiver kept alive as the shell
// keeps them.
struct Client {
    Client(const QString &baseUrl, const UserModel &user)
        : device(baseUrl, false) {
        keepQueue = container().observe<PlayQueue>();
        keepReceiver = container().observe<RemoteReceiver>();
        keepState = container().observe<PlayerState>();
        keepPosition = container().observe<PlayerPosition>();
        device.signIn(user);
    }

    StateContainer &container() { return device.container(); }
    AudioEngine &engine() { return *container().read<AudioPlayer>(); }
    QString id() { return device.state().deviceId; }
    bool playingAndReady() { return engine().state().isPlayingAndReady(); }
    std::optional<QString> output() { return container().read<RemoteOutput>(); }
    // What this client's player shows (its own engine, or the controlled device's state).
    MediaDuration shownPosition() {
        const auto &position = container().read<PlayerPosition>();
        return position.value().value_or(MediaDuration::zero());
    }
    bool shownPlaying() {
        const auto &state = container().read<PlayerState>();
        return state.value() && state.value()->playing;
    }
    QStringList queueIds() {
        QStringList ids;
        for (const SongModel &song : container().read<PlayQueue>().songs())
            ids << song.id();
        return ids;
    }
    // The song the engine holds, whatever the player shows.
    QString loadedId() {
        const auto *mpv = dynamic_cast<MpvAudioEngine *>(&engine());
        return mpv && mpv->media() ? mpv->media()->id : QString();
    }
    QString currentId() {
        const std::optional<SongModel> &song = container().read<CurrentSong>();
        return song ? song->id() : QString();
    }
    void transferTo(std::optional<QString> target) {
        blockingWait(container().holder<PlaybackTransfer>()->to(std::move(target)));
    }

    DeviceUnderTest device;
    Subscription keepQueue;
    Subscription keepReceiver;
    Subscription keepState;
    Subscription keepPosition;
};

// Two clients of one account on a local server with demo songs, listed to each other.
struct TwoClients {
    // With a media delay the clients reach the server through a relay that answers
    // audio requests that much later.
    bool start(std::chrono::milliseconds mediaDelay = std::chrono::milliseconds(0)) {
        if (!server.start())
            return false;
        QString baseUrl = server.baseUrl();
        if (mediaDelay.count() > 0) {
            proxy = std::make_unique<MediaDelayProxy>(server.port(), mediaDelay);
            if (!proxy->listen())
                return false;
            baseUrl = proxy->baseUrl();
        }
        // Accounts straight at the server: the kit's requests wait without the event loop
        // that the relay runs on.
        const UserModel ada = signUpAndLogIn(server.baseUrl(), QStringLiteral("Ada"),
                                             QStringLiteral("ada@example.com"));
        const UserModel again = logInAgain(server.baseUrl(), ada);
        a = std::make_unique<Client>(baseUrl, ada);
        b = std::make_unique<Client>(baseUrl, again);
        const auto listed = [](Client &client, const QString &other) {
            for (const RemoteDevice &device : client.device.state().others())
                if (device.id == other)
                    return true;
            return false;
        };
        if (!QTest::qWaitFor([&] { return listed(*a, b->id()) && listed(*b, a->id()); }, 20000))
            return false;
        SongsRepository songs(baseUrl);
        const auto page =
            blockingWait(songs.getSongs(std::nullopt, QString(), SongScope::all, ada.token()));
        if (page.isFailure())
            return false;
        catalogue = page.value().items;
        return catalogue.size() >= 3;
    }

    LocalServer server{LocalServer::Options{true, 6, {}}};
    std::unique_ptr<MediaDelayProxy> proxy;
    std::unique_ptr<Client> a;
    std::unique_ptr<Client> b;
    QList<SongModel> catalogue;
};

} // namespace ostrel::testing
#endif
