/*
 * Converts the repeat mode to and from its names and works out which songs may follow the current
 * one. The names come from one function, so reading a name back cannot drift from writing it.
 */
#include "features/player/model/play_queue_state.h"

namespace ostrel {

QString queueRepeatName(QueueRepeat repeat) {
    switch (repeat) {
    case QueueRepeat::off:
        return QStringLiteral("off");
    case QueueRepeat::all:
        return QStringLiteral("all");
    case QueueRepeat::one:
        return QStringLiteral("one");
    }
    return QStringLiteral("off");
}

QString queueRepeatText(QueueRepeat repeat) {
    return QStringLiteral("QueueRepeat.") + queueRepeatName(repeat);
}

QueueRepeat queueRepeatFromName(const QString &name) {
    for (QueueRepeat repeat : {QueueRepeat::off, QueueRepeat::all, QueueRepeat::one})
        if (queueRepeatName(repeat) == name)
            return repeat;
    return QueueRepeat::off;
}

QueueRepeat nextQueueRepeat(QueueRepeat repeat) {
    // Relies on the modes being numbered 0 to 2 without gaps: `one` gives (2 + 1) % 3 = 0, which
    // is `off`. A fourth mode needs a new divisor.
    return static_cast<QueueRepeat>((static_cast<int>(repeat) + 1) % 3);
}

QList<SongModel> PlayQueueState::songsAfter(const QString &currentId) const {
    if (m_songs.isEmpty())
        return {};
    if (!m_shuffle) {
        qsizetype at = -1;
        for (qsizetype i = 0; i < m_songs.size(); ++i) {
            if (m_songs[i].id() == currentId) {
                // When an id occurs twice, the first place counts.
                at = i;
                break;
            }
        }
        if (at < 0)
            return {m_songs.first()};
        if (at + 1 < m_songs.size())
            return {m_songs[at + 1]};
        if (m_repeat == QueueRepeat::all)
            return {m_songs.first()};
        // Reached at the last song with repeat `off` and also with `one`, which has no special
        // treatment in play order.
        return {};
    }
    QList<SongModel> others;
    for (const SongModel &song : m_songs)
        if (song.id() != currentId)
            others.append(song);
    // No other song is left, so any repeat mode brings back the current one, provided it is in the
    // queue.
    if (others.isEmpty() && m_repeat != QueueRepeat::off) {
        for (const SongModel &song : m_songs)
            if (song.id() == currentId)
                return {song};
    }
    return others;
}

} // namespace ostrel
