/*
 * Feeds watchers the playing state, position and duration from one of two sources: the local
 * engine's streams, or the state a controlled device last reported. The three holders at the end
 * differ in the subscription and the conversions they pass to follow(), which picks the source.
 * Because follow() watches what it depends on, a new output, remote state or engine makes the
 * holder build again, and the disposer it registered ends the old subscription.
 */
#include "features/player/viewmodel/audio_player_viewmodel.h"

#include "core/background_audio/mpv_audio_engine.h"
#include "core/state/state_container.h"
#include "features/remote/viewmodel/remote_output_viewmodel.h"

namespace ostrel {

std::shared_ptr<AudioEngine> AudioPlayer::build() {
    // Lives as long as the container: this holder is kept alive and never rebuilt.
    return std::make_shared<MpvAudioEngine>();
}

EngineState engineStateFromRemote(const std::optional<RemotePlaybackState> &remote) {
    if (!remote)
        return EngineState(false, ProcessingPhase::idle);
    return EngineState(remote->playing,
                       remote->loading ? ProcessingPhase::loading : ProcessingPhase::ready);
}

MediaDuration positionFromRemote(const std::optional<RemotePlaybackState> &remote) {
    if (!remote)
        return MediaDuration::zero();
    return std::chrono::milliseconds(remote->positionMs);
}

std::optional<MediaDuration> durationFromRemote(const std::optional<RemotePlaybackState> &remote) {
    // Zero or a negative length means not known yet: 0 gives no duration, 1 gives one millisecond.
    if (!remote || remote->durationMs < 1)
        return std::nullopt;
    return std::chrono::milliseconds(remote->durationMs);
}

template <class T>
AsyncState<T> EngineStreamHolder<T>::follow(Subscriber subscribe, FromRemote fromRemote,
                                            Shown shown) {
    if (this->template watch<RemoteOutput>())
        return AsyncState<T>::data(fromRemote(this->template watch<RemotePlayback>()));

    const std::shared_ptr<AudioEngine> engine = this->template watch<AudioPlayer>();
    // The stream hands over its latest value while subscribing: that is this build's
    // state. Later values replace the state.
    auto building = std::make_shared<bool>(true);
    // Captured by reference, so it may be written only until this call returns. `building` is
    // shared with the callback and cleared before that, which sends later values to setState()
    // instead.
    std::optional<T> first;
    auto subscription = std::make_shared<Subscription>(
        subscribe(*engine, [this, building, &first, shown](const T &engineValue) {
            const T value = shown ? shown(engineValue) : engineValue;
            if (*building)
                first = value;
            else
                this->setState(AsyncState<T>::data(value));
        }));
    *building = false;
    this->onDispose([subscription] { subscription->reset(); });
    // Loading means that no value arrived while subscribing. For the duration, T is itself
    // optional, so an engine that hands over "no duration" gives data, not loading.
    return first ? AsyncState<T>::data(*first) : AsyncState<T>::loading();
}

AsyncState<EngineState> PlayerState::build() {
    // Watched here and captured by value below, so a changed wish takes effect through a new
    // build. While it is set, a paused engine that is loading is published as playing and loading;
    // a remote state passes unchanged.
    const bool playPending = watch<PendingPlay>();
    return follow(
        [](AudioEngine &engine, std::function<void(const EngineState &)> callback) {
            return engine.subscribeState(std::move(callback));
        },
        &engineStateFromRemote,
        [playPending](const EngineState &state) {
            return playPending ? EngineState(true, state.processing) : state;
        });
}

AsyncState<MediaDuration> PlayerPosition::build() {
    return follow(
        [](AudioEngine &engine, std::function<void(const MediaDuration &)> callback) {
            return engine.subscribePosition(std::move(callback));
        },
        &positionFromRemote);
}

AsyncState<std::optional<MediaDuration>> PlayerDuration::build() {
    return follow(
        [](AudioEngine &engine,
           std::function<void(const std::optional<MediaDuration> &)> callback) {
            return engine.subscribeDuration(std::move(callback));
        },
        &durationFromRemote);
}

} // namespace ostrel
