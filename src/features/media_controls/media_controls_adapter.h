#pragma once

#include "core/background_audio/audio_engine.h"
#include "core/state/subscription.h"
#include "features/media_controls/media_controls_rules.h"
#include "features/player/model/play_queue_state.h"

#include <QElapsedTimer>
#include <QObject>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace ostrel {

class StateContainer;

// Everything the system's media controls show except the position, which they ask for.
struct MediaControlsState {
    MediaControlsStatus status = MediaControlsStatus::stopped;
    QVariantMap metadata;
    double volume = 1.0;
    bool shuffle = false;
    QueueRepeat repeat = QueueRepeat::off;
    bool canGoNext = false;
    bool canGoPrevious = false;
    bool canPlay = false;
    bool canPause = false;
    bool canSeek = false;

    bool operator==(const MediaControlsState &) const = default;
};

// What the media controls may do with the program's window.
struct MediaControlsWindow {
    std::function<void()> raise;
    std::function<void()> quit;
    // The native window handle (the Windows controls are tied to a window).
    std::function<quintptr()> nativeHandle;
};

// The platform-neutral side of the system's media controls. It reads the holders the
// screens read (the engine's state, position and length, the current song, the queue,
// and the controlled device's state while one is chosen) and carries the controls'
// commands to CurrentSong and PlayQueue, so a chosen device receives them exactly as
// it receives the screens' commands. It keeps those holders alive while it exists.
class MediaControlsAdapter : public QObject {
    Q_OBJECT
public:
    explicit MediaControlsAdapter(StateContainer &container, QObject *parent = nullptr);
    ~MediaControlsAdapter() override;

    const MediaControlsState &state() const { return m_state; }
    MediaDuration position() const;
    QString trackId() const;
    // The current song's length, once known.
    std::optional<MediaDuration> length() const;

    void play();
    void pause();
    void playPause();
    // There is no stopped state to go to: playback pauses.
    void stop();
    void next();
    void previous();
    void seekBy(qint64 offsetUs);
    void setPosition(const QString &trackId, qint64 positionUs);
    void setVolume(double volume);
    void setShuffle(bool shuffle);
    void setLoopStatus(const QString &loopStatus);

Q_SIGNALS:
    void stateChanged(const ostrel::MediaControlsState &previous,
                      const ostrel::MediaControlsState &next);
    // The position jumped (a seek here or elsewhere, a restart), in microseconds.
    void seeked(qint64 positionUs);

private:
    void refresh();
    void onPosition(MediaDuration position);
    void seekTo(MediaDuration position);
    bool playingNow() const;

    StateContainer &m_container;
    MediaControlsState m_state;
    std::vector<Subscription> m_subscriptions;
    Subscription m_engineVolume;
    // The last position seen, the song it belonged to and when it came.
    MediaDuration m_lastPosition{0};
    QString m_lastPositionTrack;
    QElapsedTimer m_sinceLastPosition;
    // Seeks asked for here, announced by the jump they cause or once they complete.
    quint64 m_jumps = 0;
};

} // namespace ostrel
