#pragma once

#include "core/background_audio/audio_engine.h"
#include "core/state/state_holder.h"
#include "features/remote/model/remote_playback_state.h"

#include <memory>
#include <optional>

namespace ostrel {

// The application's one audio engine, created on first read and released with the
// container. Tests hand in an engine of their own with Override::withState.
class AudioPlayer : public StateHolder<std::shared_ptr<AudioEngine>> {
public:
    static constexpr auto kName = "audioPlayerProvider";
    static constexpr bool kKeepAlive = true;

protected:
    std::shared_ptr<AudioEngine> build() override;
};

// Whether a load in flight starts playing when it lands. The engine stays paused until
// then, so that a pause, a transfer or a newer load can still withdraw the wish; meanwhile
// the player state shows it as playback that is loading.
class PendingPlay : public StateHolder<bool> {
public:
    static constexpr auto kName = "pendingPlayProvider";
    static constexpr bool kKeepAlive = true;

    void set(bool pending) {
        if (!hasState() || state() != pending)
            setState(pending);
    }

protected:
    bool build() override { return false; }
};

// What the three engine holders report while a remote target is chosen.
EngineState engineStateFromRemote(const std::optional<RemotePlaybackState> &remote);
MediaDuration positionFromRemote(const std::optional<RemotePlaybackState> &remote);
std::optional<MediaDuration> durationFromRemote(const std::optional<RemotePlaybackState> &remote);

// A holder that follows one of the engine's streams while this device plays itself, and
// one fixed value built from the controlled device's state while a remote target is chosen.
template <class T> class EngineStreamHolder : public StateHolder<AsyncState<T>> {
protected:
    using Subscriber = std::function<Subscription(AudioEngine &, std::function<void(const T &)>)>;
    using FromRemote = T (*)(const std::optional<RemotePlaybackState> &);
    using Shown = std::function<T(const T &)>;

    // `shown`, when given, turns each of the engine's values into the one published.
    AsyncState<T> follow(Subscriber subscribe, FromRemote fromRemote, Shown shown = {});
};

// The engine's playing flag and phase; the flag also shows a play that waits for its load.
class PlayerState : public EngineStreamHolder<EngineState> {
public:
    static constexpr auto kName = "playerStateProvider";

protected:
    AsyncState<EngineState> build() override;
};

// The position in the current source.
class PlayerPosition : public EngineStreamHolder<MediaDuration> {
public:
    static constexpr auto kName = "playerPositionProvider";

protected:
    AsyncState<MediaDuration> build() override;
};

// The length of the current source; absent until known.
class PlayerDuration : public EngineStreamHolder<std::optional<MediaDuration>> {
public:
    static constexpr auto kName = "playerDurationProvider";

protected:
    AsyncState<std::optional<MediaDuration>> build() override;
};

} // namespace ostrel
