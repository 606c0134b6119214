#include "features/songs/view/song_list_model.h"

namespace ostrel {

namespace {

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
    const qsizetype shown = m_songs.size();
    bool continues = songs.size() >= shown;
    for (qsizetype row = 0; continues && row < shown; ++row)
        continues = songs.at(row).sharesRecordWith(m_songs.at(row)) ||
                    songs.at(row).id() == m_songs.at(row).id();

    if (!continues) {
        beginResetModel();
        m_songs = songs;
        endResetModel();
        Q_EMIT countChanged();
        return;
    }

    // Rows that stay may still carry a newer record of the same song.
    qsizetype firstChanged = -1, lastChanged = -1;
    for (qsizetype row = 0; row < shown; ++row) {
        if (!sameRecord(songs.at(row), m_songs.at(row))) {
            if (firstChanged < 0)
                firstChanged = row;
            lastChanged = row;
        }
    }
    if (songs.size() > shown) {
        beginInsertRows(QModelIndex(), int(shown), int(songs.size() - 1));
        m_songs = songs;
        endInsertRows();
        Q_EMIT countChanged();
    } else {
        m_songs = songs;
    }
    if (firstChanged >= 0)
        Q_EMIT dataChanged(index(int(firstChanged)), index(int(lastChanged)));
}

} // namespace ostrel
