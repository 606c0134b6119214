#pragma once

#include "core/background_audio/coroutine_wakeup.h"
#include "core/state/state_holder.h"
#include "features/playlists/model/playlist_model.h"
#include "features/playlists/repositories/playlists_repository.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace ostrel {

// One playlist and its songs: every one of them once `complete`, the first pages before.
struct PlaylistSongsState {
    PlaylistModel playlist;
    QList<PlaylistEntry> entries;
    bool complete = true;

    QList<SongModel> songs() const;
    qsizetype indexOf(const QString &entryId) const;
};

// One playlist of the account with its songs, by playlist id. On the first load the pages
// show as they arrive (a long playlist takes a hundred of them), marked not complete, and
// nothing can be edited until the last is in: an edit's places and version must be those
// of the whole playlist. A later load keeps the whole playlist shown until it is done.
// Every edit shows at once
// and is sent with the version last seen; edits go out one after another, each with
// the version its predecessor brought back, so that quick edits never refuse each
// other. A refused edit puts back what was shown before it, drops the edits queued
// behind it, and when another device changed the playlist (409) loads it again.
class PlaylistSongs : public AsyncNotifier<PlaylistSongsState> {
public:
    static constexpr auto kName = "playlistSongsProvider";
    using Key = QString;

    // A reader that keeps meeting changes between pages gives up after this many starts.
    static constexpr int kReadAttempts = 3;

    explicit PlaylistSongs(QString playlistId)
        : m_playlistId(std::move(playlistId)) {}

    const QString &playlistId() const { return m_playlistId; }

    // Each returns the failure's text, or nothing on success, for an edit dropped because
    // one before it failed, and for one asked for before the whole playlist was in.
    QCoro::Task<std::optional<QString>> rename(QString name);
    QCoro::Task<std::optional<QString>> removeEntry(QString entryId);
    // Moves the entry so that it ends at `position` (0 to the song count less one).
    QCoro::Task<std::optional<QString>> moveEntry(QString entryId, int position);

protected:
    QCoro::Task<PlaylistSongsState> build() override;

private:
    using Send = std::function<QCoro::Task<PlaylistResult<PlaylistModel>>(
        std::shared_ptr<PlaylistsRepository>, qint64 version, QString token)>;
    // Shows `shown`, waits for the edits before it, then sends.
    QCoro::Task<std::optional<QString>> _edit(PlaylistSongsState shown, Send send);
    // Lets the next queued edit go out.
    void _nextTurn();
    // Whether the pages read so far are to be shown while the rest loads.
    bool showsPart(const PlaylistSongsState &loaded) const;

    QString m_playlistId;
    bool m_editing = false;
    // Raised by each refused edit: the edits queued behind it see it and are dropped.
    int m_refusals = 0;
    CoroutineWakeup m_turn;
};

} // namespace ostrel
