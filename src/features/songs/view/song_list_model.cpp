/*
 * Holds the shown songs and serves them to views by role. setSongs walks the shown rows and the
 * new songs side by side and edits the held list in place, announcing each run of removed or
 * inserted rows as it goes. Rows are matched by song id; sameRecord then decides whether a matched
 * row has to be replaced and repainted.
 */
#include "features/songs/view/song_list_model.h"

#include <QHash>

namespace ostrel {

namespace {

// Comparing field by field lets an equal song that came with a record of its own count as
// unchanged, so its row sends no dataChanged.
bool sameRecord(const SongModel &a, const SongModel &b) {
    if (a.sharesRecordWith(b))
        return true;
    return a.id() == b.id() && a.songUrl() == b.songUrl() && a.thumbnailUrl() == b.thumbnailUrl() &&
           a.artist() == b.artist() && a.songName() == b.songName() && a.argb() == b.argb() &&
           a.createdAtMicros() == b.createdAtMicros() && a.waveform() == b.waveform() &&
           a.isFavorite() == b.isFavorite();
}

} // namespace

SongListModel::SongListModel(QObject *parent)
    : QAbstractListModel(parent) {}

int SongListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_songs.size());
}

QVariant SongListModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const SongModel &song = m_songs.at(index.row());
    switch (role) {
    case SongRole:
        return QVariant::fromValue(song);
    case Qt::DisplayRole:
    case SongNameRole:
        return song.shownSongName();
    case SongIdRole:
        return song.id();
    case ArtistRole:
        return song.shownArtist();
    case SongUrlRole:
        return song.songUrl();
    case ThumbnailUrlRole:
        return song.thumbnailUrl();
    case SongColorRole:
        return song.color();
    case HexCodeRole:
        return song.hexCode();
    case CreatedAtRole:
        return song.createdAt();
    case IsFavoriteRole:
        return song.isFavorite();
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> SongListModel::roleNames() const {
    return {
        {SongRole, "song"},           {SongIdRole, "songId"},
        {SongNameRole, "songName"},   {ArtistRole, "artist"},
        {SongUrlRole, "songUrl"},     {ThumbnailUrlRole, "thumbnailUrl"},
        {SongColorRole, "songColor"}, {HexCodeRole, "hexCode"},
        {CreatedAtRole, "createdAt"}, {IsFavoriteRole, "isFavorite"},
    };
}

void SongListModel::setSongs(const QList<SongModel> &songs) {
    // Views keep their scroll position and current row only if rows are inserted, removed
    // and changed one by one; a reset sends them back to the top.
    QHash<QString, int> wanted;
    // Counts how often each id is still to come in the new list from `next` on. Every song taken
    // lowers its count, so zero means a shown row has no place left.
    for (const SongModel &song : songs)
        ++wanted[song.id()];
    const qsizetype countBefore = m_songs.size();

    qsizetype row = 0;
    qsizetype next = 0;
    while (next < songs.size()) {
        if (row < m_songs.size() && m_songs.at(row).id() == songs.at(next).id()) {
            --wanted[songs.at(next).id()];
            if (!sameRecord(songs.at(next), m_songs.at(row))) {
                m_songs[row] = songs.at(next);
                Q_EMIT dataChanged(index(int(row)), index(int(row)));
            }
            ++row;
            ++next;
            continue;
        }
        // Shown rows no longer wanted go, as one run.
        qsizetype gone = row;
        // Shown A B C, new A D C: A matches, B has count 0 and is removed, D is inserted before C,
        // and C matches. Shown A B, new B A: B is inserted before A, and the old B goes after the
        // loop.
        while (gone < m_songs.size() && wanted.value(m_songs.at(gone).id()) == 0)
            ++gone;
        if (gone > row) {
            beginRemoveRows(QModelIndex(), int(row), int(gone - 1));
            m_songs.remove(row, gone - row);
            endRemoveRows();
            continue;
        }
        // New rows up to the next shown one come in, as one run.
        const QString keep = row < m_songs.size() ? m_songs.at(row).id() : QString();
        qsizetype end = next;
        // The row to keep still has a count above zero, so the run stops at it. Its id differs
        // from the song at `next`, so the run holds at least one song, as beginInsertRows needs.
        while (end < songs.size() && (row >= m_songs.size() || songs.at(end).id() != keep))
            --wanted[songs.at(end++).id()];
        beginInsertRows(QModelIndex(), int(row), int(row + end - next - 1));
        for (qsizetype taken = next; taken < end; ++taken)
            m_songs.insert(row + taken - next, songs.at(taken));
        endInsertRows();
        row += end - next;
        next = end;
    }
    if (row < m_songs.size()) {
        beginRemoveRows(QModelIndex(), int(row), int(m_songs.size() - 1));
        m_songs.remove(row, m_songs.size() - row);
        endRemoveRows();
    }
    if (m_songs.size() != countBefore)
        Q_EMIT countChanged();
}

} // namespace ostrel
