#pragma once

#include "features/songs/model/song_model.h"

#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace ostrel {

// The queue's repeat mode, in this order.
enum class QueueRepeat { off = 0, all = 1, one = 2 };

// The bare name: "off", "all" or "one" (what commands and device states carry).
QString queueRepeatName(QueueRepeat repeat);
// "QueueRepeat." followed by the name.
QString queueRepeatText(QueueRepeat repeat);
// The mode of a bare name; anything else is `off`.
QueueRepeat queueRepeatFromName(const QString &name);
// off -> all -> one -> off.
QueueRepeat nextQueueRepeat(QueueRepeat repeat);

// The play queue: the songs in play order, the shuffle flag and the repeat mode.
class PlayQueueState {
    Q_GADGET
    QML_VALUE_TYPE(playQueueState)
    Q_PROPERTY(QList<ostrel::SongModel> songs READ songs CONSTANT)
    Q_PROPERTY(bool shuffle READ shuffle CONSTANT)
    Q_PROPERTY(QString repeatName READ repeatName CONSTANT)
public:
    PlayQueueState() = default;
    PlayQueueState(QList<SongModel> songs, bool shuffle, QueueRepeat repeat)
        : m_songs(std::move(songs))
        , m_shuffle(shuffle)
        , m_repeat(repeat) {}

    const QList<SongModel> &songs() const { return m_songs; }
    bool shuffle() const { return m_shuffle; }
    QueueRepeat repeat() const { return m_repeat; }
    QString repeatName() const { return queueRepeatName(m_repeat); }

    // The songs that may follow the song with this id: in order, the next one (the first
    // when the song is not in the queue, the first again after the last with repeat
    // all); shuffled, every other song (the same one again when it is alone and repeat
    // is on). Empty when nothing follows.
    QList<SongModel> songsAfter(const QString &currentId) const;

    PlayQueueState copyWith(std::optional<QList<SongModel>> songs = std::nullopt,
                            std::optional<bool> shuffle = std::nullopt,
                            std::optional<QueueRepeat> repeat = std::nullopt) const {
        return PlayQueueState(songs ? std::move(*songs) : m_songs, shuffle.value_or(m_shuffle),
                              repeat.value_or(m_repeat));
    }

private:
    QList<SongModel> m_songs;
    bool m_shuffle = false;
    QueueRepeat m_repeat = QueueRepeat::off;
};

} // namespace ostrel

Q_DECLARE_METATYPE(ostrel::PlayQueueState)
