#pragma once

#include "core/background_audio/audio_engine.h"
#include "features/player/model/play_queue_state.h"
#include "features/songs/model/song_model.h"

#include <QString>
#include <QVariantMap>

#include <chrono>
#include <optional>

namespace ostrel {

// What the system's media controls show of playback.
enum class MediaControlsStatus { stopped, paused, playing };

// "Stopped", "Paused" or "Playing".
QString mprisPlaybackStatus(MediaControlsStatus status);

// No current song, or a song played to its end, is stopped; a wanted play (loading
// included) is playing; anything else with a song is paused. A missing engine state
// counts as paused.
MediaControlsStatus mediaControlsStatus(bool hasSong, const std::optional<EngineState> &state);

// off <-> "None", all <-> "Playlist", one <-> "Track"; any other text names no mode.
QString mprisLoopStatus(QueueRepeat repeat);
std::optional<QueueRepeat> repeatFromLoopStatus(const QString &loopStatus);

// The D-Bus object path that names a song for the media controls. Song ids are free
// text; everything but ASCII letters and digits is written as "_" and two hex digits,
// so that distinct ids give distinct, valid paths. No song gives the "no track" path.
QString mprisTrackId(const std::optional<QString> &songId);
inline constexpr auto kNoTrackId = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// The metadata map: "mpris:trackid" (the path as text), "xesam:title",
// "xesam:artist" (a list), "mpris:artUrl", "mpris:length" (microseconds). Absent parts
// are left out; no song gives the track id alone.
QVariantMap mprisMetadata(const std::optional<SongModel> &song,
                          std::optional<MediaDuration> length);

// Positions cross the bus as whole microseconds.
qint64 mprisTime(MediaDuration duration);

// Whether Next has a song to go to: the controlled device decides while one is chosen
// (given a current song); else the queue's own rule (PlayQueueState::songsAfter).
bool canGoNext(const PlayQueueState &queue, const std::optional<SongModel> &current, bool remote);
// Previous always restarts or goes back once a song is current.
bool canGoPrevious(const std::optional<SongModel> &current);

// SetPosition(track, position): the position to move to, or none when the request is
// to be ignored (another track, a negative position, past the known length).
std::optional<MediaDuration> setPositionTarget(const QString &requestedTrackId, qint64 positionUs,
                                               const QString &currentTrackId,
                                               std::optional<MediaDuration> length);

// Seek(offset) from `position`: before the start moves to the start; past the known
// length goes to the next song instead. The sum saturates rather than overflowing.
struct SeekPlan {
    bool next = false;
    MediaDuration position{0};
    bool operator==(const SeekPlan &) const = default;
};
SeekPlan seekPlan(MediaDuration position, qint64 offsetUs, std::optional<MediaDuration> length);

// Whether a new position is a jump (a seek, a restart) rather than playback moving on:
// it differs from where playback would be after `elapsed` by more than a second.
inline constexpr std::chrono::milliseconds kJumpTolerance{1000};
bool isPositionJump(MediaDuration previous, MediaDuration next, std::chrono::milliseconds elapsed,
                    bool playing, double speed);

// Volume as the controls set it: 0.0 to 1.0, anything below 0 (or not a number) as 0.
double mediaControlsVolume(double requested);

} // namespace ostrel
