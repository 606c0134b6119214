#pragma once

#include "features/songs/model/song_model.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

namespace ostrel {

// Songs as rows for QML lists and grids. A new list becomes the insertions, removals and
// changes that turn the shown rows into it, so views keep their rows, their current row
// and their scroll position when a page arrives, a song is unmarked or a refresh lands.
class SongListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by the song list elements")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role {
        SongRole = Qt::UserRole + 1,
        SongIdRole,
        SongNameRole,
        ArtistRole,
        SongUrlRole,
        ThumbnailUrlRole,
        SongColorRole,
        HexCodeRole,
        CreatedAtRole,
        IsFavoriteRole,
    };

    explicit SongListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<SongModel> &songs() const { return m_songs; }
    void setSongs(const QList<SongModel> &songs);

    Q_INVOKABLE ostrel::SongModel at(int row) const { return m_songs.value(row); }

Q_SIGNALS:
    void countChanged();

private:
    QList<SongModel> m_songs;
};

} // namespace ostrel
