/*
 * Presents playlists and playlist entries to Qt views as flat rows. In both models a setter hands
 * the new list to syncRows, which edits m_rows inside the begin and end calls lent by
 * rowChanges(), and views then read the rows by role through data(). Rows are matched by playlist
 * id or entry id, so those must be unique within a list.
 */
#include "features/playlists/view/playlist_rows_model.h"

namespace ostrel {

PlaylistRowsModel::PlaylistRowsModel(QObject *parent)
    : KeyedRowsModel(parent) {}

int PlaylistRowsModel::rowCount(const QModelIndex &parent) const {
    // A list has no children, so a valid parent must report 0 rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant PlaylistRowsModel::data(const QModelIndex &index, int role) const {
    // Turns away indexes that are invalid, out of range or from another model, which keeps the
    // at() below within bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const PlaylistModel &playlist = m_rows.at(index.row());
    switch (role) {
    case PlaylistRole:
        return QVariant::fromValue(playlist);
    case PlaylistIdRole:
        return playlist.id();
    case Qt::DisplayRole:
    case NameRole:
        return playlist.shownName();
    case SongCountRole:
        return playlist.songCount();
    case CoverUrlRole:
        return playlist.coverUrl();
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> PlaylistRowsModel::roleNames() const {
    return {{PlaylistRole, "playlist"},
            {PlaylistIdRole, "playlistId"},
            {NameRole, "name"},
            {SongCountRole, "songCount"},
            {CoverUrlRole, "coverUrl"}};
}

void PlaylistRowsModel::setPlaylists(const QList<PlaylistModel> &playlists) {
    const qsizetype before = m_rows.size();
    syncRows(
        m_rows, playlists, [](const PlaylistModel &p) { return p.id(); },
        [](const PlaylistModel &a, const PlaylistModel &b) { return a == b; }, rowChanges());
    // Compares sizes only: replacing one playlist of three by another changes rows but not the
    // count.
    if (m_rows.size() != before)
        Q_EMIT countChanged();
}

PlaylistEntryRowsModel::PlaylistEntryRowsModel(QObject *parent)
    : KeyedRowsModel(parent) {}

int PlaylistEntryRowsModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant PlaylistEntryRowsModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const PlaylistEntry &entry = m_rows.at(index.row());
    switch (role) {
    case SongRole:
        return QVariant::fromValue(entry.song);
    case EntryIdRole:
        return entry.entryId;
    case Qt::DisplayRole:
        return entry.song.shownSongName();
    case SongIdRole:
        return entry.song.id();
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> PlaylistEntryRowsModel::roleNames() const {
    return {{SongRole, "song"}, {EntryIdRole, "entryId"}, {SongIdRole, "songId"}};
}

void PlaylistEntryRowsModel::setEntries(const QList<PlaylistEntry> &entries) {
    const qsizetype before = m_rows.size();
    // Keyed by entry, not by song: a song that stands in the playlist twice would give two rows
    // the same key.
    syncRows(
        m_rows, entries, [](const PlaylistEntry &e) { return e.entryId; },
        [](const PlaylistEntry &a, const PlaylistEntry &b) { return a == b; }, rowChanges());
    if (m_rows.size() != before)
        Q_EMIT countChanged();
}

} // namespace ostrel
