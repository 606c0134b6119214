/*
 * Carries out commands from the account's other devices on the local player and reports the result
 * back. A command goes from the handler in build() through _receive(), which logs failures, to
 * execute(), which acts on the song, queue or engine and then calls publish(). The subscriptions
 * made in build() reach publish() as well, position reports through _onPosition(), which limits
 * their rate. Both directions check controlling(), so a client that steers another device sends no
 * state of its own.
 */
#include "features/remote/viewmodel/remote_receiver_viewmodel.h"

#include "core/constants/server_constats.h"
#include "core/state/detached_task.h"
#include "core/state/state_container.h"
#include "features/player/viewmodel/audio_player_viewmodel.h"
#include "features/player/viewmodel/play_queue_viewmodel.h"
#include "features/player/viewmodel/player_viewmodel.h"
#include "features/remote/model/remote_command_reading.h"
#include "features/remote/model/remote_playback_state.h"
#include "features/remote/model/remote_protocol.h"
#include "features/remote/viewmodel/remote_connection_viewmodel.h"
#include "features/remote/viewmodel/remote_output_viewmodel.h"

#include <QDebug>

#include <algorithm>

namespace ostrel {

std::monostate RemoteReceiver::build() {
    _connection = use<RemoteConnection>();
    _engine = read<AudioPlayer>();
    _clock = read<RemoteTimersProvider>();
    _baseUrl = read<ServerUrlProvider>();
    _lastPositionPublish.reset();

    const auto commands = connect(
        _connection, &RemoteConnection::commands, this, [this](const RemoteCommand &command) {
            if (controlling()) {
                // The device this one controls hands its playback over here: each would
                // otherwise control the other and nothing would play. Control ends and the
                // transfer is carried out; anything else from anyone stays ignored.
                if (command.action != RemoteAction::play ||
                    read<RemoteOutput>() != std::optional<QString>(command.from))
                    return;
                // Ended before the command runs, or controlling() would still hold and the
                // publish() at its end would send nothing.
                use<RemoteOutput>()->setDevice(std::nullopt);
            }
            const QList<RemoteDevice> others = read<RemoteConnection>().others();
            // Commands are delivered queued, so the sender can have left the list in the meantime;
            // its command is then dropped.
            const bool listed =
                std::any_of(others.cbegin(), others.cend(),
                            [&](const RemoteDevice &d) { return d.id == command.from; });
            if (listed)
                startDetached(_receive(command), "Carrying out a remote command");
        });
    // After build() returns only the dispose callback holds these subscriptions; resetting them
    // there stops callbacks that use this object.
    auto engineState = std::make_shared<Subscription>(
        _engine->subscribeState([this](const EngineState &) { publish(); }));
    auto duration = std::make_shared<Subscription>(
        _engine->subscribeDuration([this](const std::optional<MediaDuration> &) { publish(); }));
    auto volume = std::make_shared<Subscription>(
        _engine->subscribeVolume([this](const double &) { publish(); }));
    auto position = std::make_shared<Subscription>(
        _engine->subscribePosition([this](const MediaDuration &) { _onPosition(); }));
    onDispose([commands, engineState, duration, volume, position] {
        disconnect(commands);
        engineState->reset();
        duration->reset();
        volume->reset();
        position->reset();
    });

    listen<CurrentSong>(
        [this](const std::optional<SongModel> *, const std::optional<SongModel> &) { publish(); });
    listen<PlayQueue>([this](const PlayQueueState *, const PlayQueueState &) { publish(); });
    listen<RemoteConnection>(
        [this](const RemoteConnectionState *previous, const RemoteConnectionState &next) {
            // A list that grows from 1 to 2 publishes at once, so the newcomer need not wait for
            // the next change. A new list of the same size publishes nothing.
            if (!previous || previous->devices.size() != next.devices.size())
                publish();
        });
    return {};
}

bool RemoteReceiver::controlling() {
    return read<RemoteOutput>().has_value();
}

void RemoteReceiver::_onPosition() {
    const std::chrono::microseconds now = _clock->now();
    // Measured from the last report let through: with reports at 0, 0.4 and 1.1 seconds the first
    // and third pass. Other causes of publish() neither wait for this limit nor reset it.
    if (_lastPositionPublish && now - *_lastPositionPublish < kPositionPublishInterval)
        return;
    // Taken even while paused, so that a paused engine publishes nothing from positions.
    _lastPositionPublish = now;
    if (_engine->playing())
        publish();
}

// Builds a full snapshot from the current sources, whatever the cause of the call, so callers need
// pass nothing. It is skipped when no other device is there to receive it.
void RemoteReceiver::publish() {
    if (controlling() || read<RemoteConnection>().others().isEmpty())
        return;
    const PlayQueueState &queue = read<PlayQueue>();
    RemotePlaybackState state;
    state.song = read<CurrentSong>();
    state.playing = _engine->playing();
    const ProcessingPhase phase = _engine->processingState();
    // Independent of playing: a song that is buffering can be reported as both.
    state.loading = phase == ProcessingPhase::loading || phase == ProcessingPhase::buffering;
    state.positionMs = wholeMilliseconds(_engine->position());
    const std::optional<MediaDuration> duration = _engine->duration();
    state.durationMs = duration ? wholeMilliseconds(*duration) : 0;
    state.shuffle = queue.shuffle();
    state.repeat = queueRepeatName(queue.repeat());
    state.volume = _engine->volume();
    _connection->sendState(state.toMap(_baseUrl));
}

QCoro::Task<> RemoteReceiver::_receive(RemoteCommand command) {
    // Copied first, because the command is moved away before a failure can be logged.
    const QString action = command.action;
    try {
        co_await execute(std::move(command));
    } catch (const std::exception &error) {
        qDebug().noquote() << QStringLiteral("Remote command ") + action +
                                  QStringLiteral(" failed: ") + QString::fromUtf8(error.what());
    }
}

QCoro::Task<> RemoteReceiver::execute(RemoteCommand command) {
    // Taken before the first wait. This object may be disposed while a step is suspended, so the
    // guard is asked again before publish() or a further step uses it.
    const LiveGuard guard = liveGuard();
    CurrentSong *currentSong = use<CurrentSong>();
    PlayQueue *playQueue = use<PlayQueue>();
    // The local copy keeps the engine alive across the waits.
    const std::shared_ptr<AudioEngine> engine = _engine;
    const QString &action = command.action;
    const QJsonObject &data = command.data;

    if (action == RemoteAction::play) {
        const std::optional<SongModel> song =
            RemoteCommandReading::songFrom(data.value(QLatin1String("song")), _baseUrl);
        // Without a readable song the queue stays as it was and nothing is published.
        if (!song)
            co_return;
        playQueue->setQueue(RemoteCommandReading::playQueue(data, *song, _baseUrl));
        const std::optional<SongModel> &current = read<CurrentSong>();
        if (current && current->sameSong(*song)) {
            // A song that already plays, or is about to, keeps going without a restart.
            if (!engine->playing() && !currentSong->playPending())
                co_await currentSong->togglePlay();
        } else {
            co_await currentSong->playOrToggle(*song);
        }
        if (!guard.isLive())
            co_return;
        const qint64 positionMs = RemoteCommandReading::playPositionMs(data);
        // The seek follows the start so that it applies to the new song. A position of 0 leaves
        // the song where it is, so one that was already playing is not sent back to its beginning.
        if (positionMs > 0) {
            co_await engine->seek(std::chrono::milliseconds(positionMs));
            if (!guard.isLive())
                co_return;
        }
    } else if (action == RemoteAction::toggle) {
        if (read<CurrentSong>())
            co_await currentSong->togglePlay();
    } else if (action == RemoteAction::pause) {
        // Also withdraws a load in flight from playing when it completes.
        co_await currentSong->pause();
    } else if (action == RemoteAction::resume) {
        // Resuming is done with a toggle, so it must not run while the song plays or is about to:
        // a repeated resume would then stop it.
        if (read<CurrentSong>() && !engine->playing() && !currentSong->playPending())
            co_await currentSong->togglePlay();
    } else if (action == RemoteAction::seek) {
        // Any position the reading returns is used, 0 included; none means no seek.
        if (const auto positionMs = RemoteCommandReading::seekPositionMs(data))
            co_await engine->seek(std::chrono::milliseconds(*positionMs));
    } else if (action == RemoteAction::next) {
        co_await playQueue->next();
    } else if (action == RemoteAction::previous) {
        co_await playQueue->previous();
    } else if (action == RemoteAction::shuffle) {
        playQueue->setShuffle(RemoteCommandReading::shuffle(data));
    } else if (action == RemoteAction::repeat) {
        playQueue->setRepeat(queueRepeatFromName(RemoteCommandReading::repeatName(data)));
    } else if (action == RemoteAction::volume) {
        if (const auto volume = RemoteCommandReading::volume(data))
            co_await engine->setVolume(*volume);
    }
    // "sync" and words this client does not know only publish.
    if (!guard.isLive())
        co_return;
    // Answers even a command that changed nothing, such as a pause while paused, so that the
    // sender gets the current state.
    publish();
}

} // namespace ostrel
