#pragma once

#include "core/constants/server_constats.h"
#include "core/preferences/preference_store.h"
#include "core/state/state_holder.h"
#include "features/player/model/play_queue_state.h"
#include "features/songs/model/song_model.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace ostrel {

// What a user left playing: the queue, the current song's place in it, the position,
// shuffle and repeat.
struct StoredQueue {
    QList<SongModel> songs;
    int current = -1; // index into songs; -1: no current song
    qint64 positionMs = 0;
    bool shuffle = false;
    QueueRepeat repeat = QueueRepeat::off;
};

// The stored text: a compact JSON object with "format" 1, "songs" (each song's toMap),
// "current", "position_ms", "shuffle" and "repeat" (its bare name).
QByteArray storedQueueToJson(const StoredQueue &queue,
                             const QString &baseUrl = ServerConstats::serverUrl());
// Throws DataFormatError saying what does not read: a text of another format, or any
// part of it (one song included) damaged, reads as nothing at all.
StoredQueue storedQueueFromJson(const QByteArray &json,
                                const QString &baseUrl = ServerConstats::serverUrl());

// Each user's queue on this machine, in the preference store beside the recently played
// list, under a key of its own.
class PlayQueueLocalRepository {
public:
    explicit PlayQueueLocalRepository(std::shared_ptr<PreferenceStore> store)
        : m_store(std::move(store)) {}

    static QString keyFor(const QString &userId) { return QStringLiteral("play_queue_") + userId; }

    // None when nothing is stored; a stored queue that does not read is ignored with one
    // log line.
    std::optional<StoredQueue> load(const QString &userId,
                                    const QString &baseUrl = ServerConstats::serverUrl()) const;
    QCoro::Task<bool> save(QString userId, StoredQueue queue,
                           QString baseUrl = ServerConstats::serverUrl());
    QCoro::Task<bool> forget(QString userId);

private:
    std::shared_ptr<PreferenceStore> m_store;
};

// The repository on the store that start-up opened, reached through the recently played
// list's repository.
class PlayQueueLocalRepositoryProvider
    : public StateHolder<std::shared_ptr<PlayQueueLocalRepository>> {
public:
    static constexpr auto kName = "playQueueLocalRepositoryProvider";
    static constexpr bool kKeepAlive = true;

protected:
    State build() override;
};

} // namespace ostrel
