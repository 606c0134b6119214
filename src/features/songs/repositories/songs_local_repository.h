#pragma once

#include "core/constants/server_constats.h"
#include "core/preferences/preference_store.h"
#include "core/state/state_holder.h"
#include "features/songs/model/song_model.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>

namespace ostrel {

// Each user's recently played songs on this machine, one list of song JSON
// texts per user id. What goes into a list is RecentlyPlayed's decision.
class SongsLocalRepository {
public:
    explicit SongsLocalRepository(std::shared_ptr<PreferenceStore> store)
        : m_store(std::move(store)) {}

    static QString keyFor(const QString &userId) {
        return QStringLiteral("recent_songs_") + userId;
    }

    // The stored songs in stored order; entries that no longer read as songs are skipped.
    QList<SongModel> getRecentlyPlayed(const QString &userId,
                                       const QString &baseUrl = ServerConstats::serverUrl()) const;

    // Replaces the user's list; completes when the store has written it.
    QCoro::Task<bool> saveRecentlyPlayed(QString userId, QList<SongModel> songs,
                                         QString baseUrl = ServerConstats::serverUrl());

    // The store it keeps the lists in, for what is kept beside them.
    std::shared_ptr<PreferenceStore> store() const { return m_store; }

private:
    std::shared_ptr<PreferenceStore> m_store;
};

// Start-up hands in the repository built on the opened preference store.
class SongsLocalRepositoryProvider : public StateHolder<std::shared_ptr<SongsLocalRepository>> {
public:
    static constexpr auto kName = "songsLocalRepositoryProvider";
    static constexpr bool kKeepAlive = true;

protected:
    State build() override {
        throw HolderError(QStringLiteral("songsLocalRepositoryProvider must be overridden"));
    }
};

} // namespace ostrel
