/*
 * Drives the playlist screen: it mirrors one playlist's state into rows and properties, and turns
 * user actions into playback and edits. componentComplete() obtains the container that the
 * subscriptions and actions depend on; until then the actions do nothing. Edits go to the state
 * holders as detached tasks whose failures end in a snackbar, and the songs listener brings the
 * resulting state back into the rows.
 */
#include "features/playlists/view/playlist_screen_model.h"

#include "core/state/detached_task.h"
#include "core/state/state_container.h"
#include "core/widgets/snackbar_presenter.h"
#include "features/player/viewmodel/audio_player_viewmodel.h"
#include "features/player/viewmodel/play_queue_viewmodel.h"
#include "features/player/viewmodel/play_reporting.h"
#include "features/player/viewmodel/player_viewmodel.h"
#include "features/playlists/viewmodel/playlist_songs_viewmodel.h"
#include "features/playlists/viewmodel/playlists_viewmodel.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace ostrel {

PlaylistScreenModel::PlaylistScreenModel(QObject *parent)
    : QObject(parent) {}

void PlaylistScreenModel::componentComplete() {
    m_container = StateContainer::fromObject(this);
    if (!m_container) {
        qWarning("PlaylistScreenModel: no state container attached to the QML engine");
        return;
    }
    // Read once so that updatePlayback() below has a song to work with before the listener has
    // reported any change.
    m_current = m_container->read<CurrentSong>();
    m_currentSubscription = m_container->listen<CurrentSong>(
        [this](const std::optional<SongModel> *, const std::optional<SongModel> &song) {
            m_current = song;
            updatePlayback();
        });
    m_engineSubscription = m_container->listen<PlayerState>(
        [this](const AsyncState<EngineState> *, const AsyncState<EngineState> &state) {
            m_engine = state.value();
            updatePlayback();
        },
        {}, true);
    updatePlayback();
    subscribe();
}

void PlaylistScreenModel::setPlaylist(const PlaylistModel &playlist) {
    // Must be worked out before m_playlist is overwritten. New details under the same id keep the
    // subscription; only another id needs a new one.
    const bool samePlaylist = playlist.id() == m_playlist.id();
    if (playlist == m_playlist)
        return;
    m_playlist = playlist;
    Q_EMIT playlistChanged();
    // Without a container yet, componentComplete() subscribes later with the playlist stored here.
    if (!samePlaylist && m_container)
        subscribe();
}

void PlaylistScreenModel::subscribe() {
    if (m_playlist.id().isEmpty())
        return;
    m_songsSubscription = m_container->listen<PlaylistSongs>(
        [this](const AsyncState<PlaylistSongsState> *,
               const AsyncState<PlaylistSongsState> &state) {
            // A state without a value leaves the present rows alone, so they are not cleared while
            // loading or after an error.
            if (state.value()) {
                m_entries.setEntries(state.value()->entries);
                // Assigned directly because the id subscribed to is already this playlist's. The
                // comparison avoids a signal when nothing differs.
                if (!(state.value()->playlist == m_playlist)) {
                    m_playlist = state.value()->playlist;
                    Q_EMIT playlistChanged();
                }
            }
            // An error counts only when there is no value to show. With some songs loaded but not
            // all, both m_loading and m_complete are false: the rows show, but playing and editing
            // them is still refused.
            m_loading = !state.value() && !state.hasError();
            m_complete = state.value() && state.value()->complete;
            m_errorText = !state.value() && state.hasError() ? state.error()->message() : QString();
            Q_EMIT stateChanged();
        },
        m_playlist.id(), true);
}

void PlaylistScreenModel::updatePlayback() {
    m_playback = m_current ? SongPlayback(m_current->id(),
                                          rowStatus(statusOf(*m_current, m_current, m_engine)))
                           : SongPlayback();
    Q_EMIT playbackChanged();
}

void PlaylistScreenModel::play() {
    startPlaying(0, false);
}

void PlaylistScreenModel::shufflePlay() {
    const int count = int(m_entries.entries().size());
    // An empty playlist passes 0, which startPlaying() rejects because 0 is not below the size 0.
    startPlaying(count > 0 ? int(QRandomGenerator::global()->bounded(count)) : 0, true);
}

void PlaylistScreenModel::playRow(int row) {
    startPlaying(row, false);
}

// Waits for the complete list, since the queue would otherwise hold only the songs loaded so far.
// The songs are copied out, so later changes to the rows do not affect the queue being started.
void PlaylistScreenModel::startPlaying(int first, bool shuffle) {
    if (!m_container || !m_complete || first < 0 || first >= m_entries.entries().size())
        return;
    QList<SongModel> songs;
    for (const PlaylistEntry &entry : m_entries.entries())
        songs.append(entry.song);
    startDetached(_play(m_container, songs, songs.at(first), shuffle), "playing a playlist");
}

// Uses only its arguments, held by value in the coroutine, and no member of the model after the
// wait.
QCoro::Task<> PlaylistScreenModel::_play(StateContainer *container, QList<SongModel> songs,
                                         SongModel song, bool shuffle) {
    PlayQueue *queue = container->holder<PlayQueue>();
    queue->setQueue(songs);
    if (queue->state().shuffle() != shuffle)
        queue->setShuffle(shuffle);
    const std::optional<QString> failure =
        co_await playOrToggleReporting(container->holder<CurrentSong>(), song);
    if (failure)
        showSnackbar(*container, *failure);
}

// QCoro tasks start when called, so the edit has already run up to its first wait when it arrives
// here; this awaits the rest and shows the failure text, if there is one.
QCoro::Task<> PlaylistScreenModel::_showFailure(StateContainer *container,
                                                QCoro::Task<std::optional<QString>> edit) {
    const std::optional<QString> failure = co_await std::move(edit);
    if (failure)
        showSnackbar(*container, *failure);
}

// Trimming serves the comparison only: " Mix " for a playlist named "Mix" sends nothing, but a
// different name is passed on as typed.
void PlaylistScreenModel::rename(const QString &name) {
    if (!m_container || !m_complete || m_playlist.id().isEmpty() ||
        name.trimmed() == m_playlist.name())
        return;
    startDetached(_showFailure(m_container,
                               m_container->holder<PlaylistSongs>(m_playlist.id())->rename(name)),
                  "renaming a playlist");
}

void PlaylistScreenModel::removeRow(int row) {
    if (!m_container || !m_complete || row < 0 || row >= m_entries.entries().size())
        return;
    // Rows can shift while the edit runs, so it is addressed by entry id, which also tells two
    // copies of a song apart.
    const QString entryId = m_entries.entries().at(row).entryId;
    startDetached(
        _showFailure(m_container,
                     m_container->holder<PlaylistSongs>(m_playlist.id())->removeEntry(entryId)),
        "removing a song from a playlist");
}

// Returns the row where the entry now stands, or the old row when the move is refused: row 0 with
// delta -1 gives target -1 and returns 0.
int PlaylistScreenModel::moveRow(int row, int delta) {
    const int target = row + delta;
    if (!m_container || !m_complete || row < 0 || row >= m_entries.entries().size() || target < 0 ||
        target >= m_entries.entries().size())
        return row;
    const QString entryId = m_entries.entries().at(row).entryId;
    // The holder shows the move before its first wait, so the row has moved on return.
    startDetached(_showFailure(m_container, m_container->holder<PlaylistSongs>(m_playlist.id())
                                                ->moveEntry(entryId, target)),
                  "moving a song in a playlist");
    return target;
}

int droppedRow(int row, qreal offset, qreal rowHeight, int count) {
    if (count <= 0 || rowHeight <= 0 || row < 0 || row >= count || !qIsFinite(offset))
        return row;
    // The centre lies over the next row once it has passed half of that row.
    const qreal places = std::round(offset / rowHeight);
    // With 4 rows of height 50, dragging row 2 by 80 gives 1.6, rounded to 2 places, and row 4 is
    // clamped to 3. Clamping comes before the cast because converting a number too large for int
    // is undefined.
    return int(std::clamp(qreal(row) + places, qreal(0), qreal(count - 1)));
}

// A drop on the same row ends here, so no edit is sent for it.
int PlaylistScreenModel::dropRow(int row, qreal offset, qreal rowHeight) {
    const int target = droppedRow(row, offset, rowHeight, int(m_entries.entries().size()));
    return target == row ? row : moveRow(row, target - row);
}

// Needs no complete song list, unlike the other edits. The screen is told to close without waiting
// for the server, and a later failure still appears in a snackbar.
void PlaylistScreenModel::deletePlaylist() {
    if (!m_container || m_playlist.id().isEmpty())
        return;
    startDetached(_showFailure(m_container, m_container->holder<Playlists>()->remove(m_playlist)),
                  "deleting a playlist");
    Q_EMIT closed();
}

void PlaylistScreenModel::retry() {
    if (m_container && !m_playlist.id().isEmpty())
        m_container->invalidate<PlaylistSongs>(m_playlist.id());
}

} // namespace ostrel
