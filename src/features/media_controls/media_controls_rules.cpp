/*
 * Pure functions that translate between the player's models and the values of the MPRIS standard,
 * and decide what a command may do. They keep no state, so the result depends on the arguments
 * alone. MediaControlsAdapter uses them to build its snapshot and to check or clamp requests
 * before acting.
 */
#include "features/media_controls/media_controls_rules.h"

#include "features/player/model/media_item.h"

#include <QStringList>

#include <cmath>
#include <limits>

namespace ostrel {

QString mprisPlaybackStatus(MediaControlsStatus status) {
    switch (status) {
    case MediaControlsStatus::playing:
        return QStringLiteral("Playing");
    case MediaControlsStatus::paused:
        return QStringLiteral("Paused");
    case MediaControlsStatus::stopped:
        break;
    }
    // Reached for stopped and for a value outside the enumeration.
    return QStringLiteral("Stopped");
}

MediaControlsStatus mediaControlsStatus(bool hasSong, const std::optional<EngineState> &state) {
    if (!hasSong)
        return MediaControlsStatus::stopped;
    if (!state)
        return MediaControlsStatus::paused;
    // Checked before the playing flag, which may still be set when a song has run to its end.
    if (state->processing == ProcessingPhase::completed)
        return MediaControlsStatus::stopped;
    return state->playing ? MediaControlsStatus::playing : MediaControlsStatus::paused;
}

QString mprisLoopStatus(QueueRepeat repeat) {
    switch (repeat) {
    case QueueRepeat::all:
        return QStringLiteral("Playlist");
    case QueueRepeat::one:
        return QStringLiteral("Track");
    case QueueRepeat::off:
        break;
    }
    return QStringLiteral("None");
}

// The comparison is case-sensitive: "track" names no mode.
std::optional<QueueRepeat> repeatFromLoopStatus(const QString &loopStatus) {
    if (loopStatus == QLatin1String("None"))
        return QueueRepeat::off;
    if (loopStatus == QLatin1String("Playlist"))
        return QueueRepeat::all;
    if (loopStatus == QLatin1String("Track"))
        return QueueRepeat::one;
    return std::nullopt;
}

QString mprisTrackId(const std::optional<QString> &songId) {
    if (!songId)
        return QString::fromLatin1(kNoTrackId);
    // The fixed "s" keeps the last path element from being empty when the id is empty, which D-Bus
    // does not allow.
    QString path = QStringLiteral("/org/ostrel/track/s");
    for (const char byte : songId->toUtf8()) {
        // Without the cast, a byte above 127 could be negative where char is signed and would
        // print as more than two digits. The id "a-1" ends the path as "sa_2d1"; "_" itself
        // becomes "_5f", so an escape cannot be confused with plain text.
        const auto c = static_cast<unsigned char>(byte);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            path += QLatin1Char(char(c));
        else
            path += QStringLiteral("_%1").arg(uint(c), 2, 16, QLatin1Char('0'));
    }
    return path;
}

QVariantMap mprisMetadata(const std::optional<SongModel> &song,
                          std::optional<MediaDuration> length) {
    QVariantMap metadata;
    if (!song) {
        metadata.insert(QStringLiteral("mpris:trackid"), QString::fromLatin1(kNoTrackId));
        return metadata;
    }
    const MediaDescription media = mediaItemFor(*song);
    metadata.insert(QStringLiteral("mpris:trackid"), mprisTrackId(media.id));
    metadata.insert(QStringLiteral("xesam:title"), media.title);
    if (media.artist && !media.artist->isEmpty())
        metadata.insert(QStringLiteral("xesam:artist"), QStringList{*media.artist});
    if (media.artworkUri)
        metadata.insert(QStringLiteral("mpris:artUrl"), media.artworkUri->toString());
    // A length of zero is treated as unknown and left out.
    if (length && length->count() > 0)
        metadata.insert(QStringLiteral("mpris:length"), mprisTime(*length));
    return metadata;
}

qint64 mprisTime(MediaDuration duration) {
    // No conversion takes place; this relies on MediaDuration counting microseconds.
    return qint64(duration.count());
}

bool canGoNext(const PlayQueueState &queue, const std::optional<SongModel> &current, bool remote) {
    if (!current)
        return false;
    // With a device chosen the local queue is not asked, so Next stays available even on its last
    // song.
    return remote || !queue.songsAfter(current->id()).isEmpty();
}

bool canGoPrevious(const std::optional<SongModel> &current) {
    return current.has_value();
}

std::optional<MediaDuration> setPositionTarget(const QString &requestedTrackId, qint64 positionUs,
                                               const QString &currentTrackId,
                                               std::optional<MediaDuration> length) {
    // The second test refuses the "no track" path even when both ids are equal, since there is
    // nothing to seek in.
    if (requestedTrackId != currentTrackId || currentTrackId == QLatin1String(kNoTrackId))
        return std::nullopt;
    if (positionUs < 0)
        return std::nullopt;
    const MediaDuration target{positionUs};
    // The end itself is allowed: with a length of 180 s, 180000000 is accepted and 180000001
    // ignored. Without a known length only the lower bound applies.
    if (length && target > *length)
        return std::nullopt;
    return target;
}

SeekPlan seekPlan(MediaDuration position, qint64 offsetUs, std::optional<MediaDuration> length) {
    const qint64 from = position.count();
    qint64 to = 0;
    // A huge forward offset becomes the largest value, which then counts as past a known length,
    // so the plan is the next song instead of a wrapped negative position.
    if (__builtin_add_overflow(from, offsetUs, &to))
        to = offsetUs > 0 ? std::numeric_limits<qint64>::max() : 0;
    if (to < 0)
        return SeekPlan{false, MediaDuration::zero()};
    // At 170 s of 180 s, +10 s lands exactly on the end and is still a seek; +15 s goes to the
    // next song.
    if (length && MediaDuration(to) > *length)
        return SeekPlan{true, MediaDuration::zero()};
    return SeekPlan{false, MediaDuration(to)};
}

bool isPositionJump(MediaDuration previous, MediaDuration next, std::chrono::milliseconds elapsed,
                    bool playing, double speed) {
    // From 10 s, after 500 ms at speed 2.0, playback is expected at 11 s. A position of 11.9 s is
    // normal, while 12.5 s or 9 s is a jump. When paused, no advance is expected.
    const auto advance = playing ? std::chrono::duration_cast<MediaDuration>(elapsed * speed)
                                 : MediaDuration::zero();
    const MediaDuration expected = previous + advance;
    const MediaDuration gap = next > expected ? next - expected : expected - next;
    return gap > kJumpTolerance;
}

double mediaControlsVolume(double requested) {
    // Not-a-number needs its own test: it compares false with everything, so it would pass through
    // std::min unchanged.
    if (std::isnan(requested) || requested < 0)
        return 0.0;
    return std::min(requested, 1.0);
}

} // namespace ostrel
