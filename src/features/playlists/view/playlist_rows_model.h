/*
 * Declares the two list models through which QML sees the account's playlists and the entries of
 * one playlist. C++ code fills them through their setters, and QML reads rows by role name and the
 * count as a property.
 */
#pragma once

#include "features/playlists/model/playlist_model.h"
#include "features/playlists/view/keyed_rows.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

namespace ostrel {

// The account's playlists as rows; a new list arrives as single-row changes.
class PlaylistRowsModel : public KeyedRowsModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by the playlist elements")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role {
        // Qt keeps the roles below Qt::UserRole for itself, so custom ones start above it.
        PlaylistRole = Qt::UserRole + 1,
        PlaylistIdRole,
        NameRole,
        SongCountRole,
        CoverUrlRole
    };

    explicit PlaylistRowsModel(QObject *parent = nullptr);

    // The default argument also lets the count property use this as its READ function.
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Refers to the live rows, so the next setPlaylists() changes what the caller sees; copy the
    // list to keep it.
    const QList<PlaylistModel> &playlists() const { return m_rows; }
    void setPlaylists(const QList<PlaylistModel> &playlists);

Q_SIGNALS:
    void countChanged();

private:
    QList<PlaylistModel> m_rows;
};

// A playlist's songs as rows, one per entry (a song may stand in it twice).
class PlaylistEntryRowsModel : public KeyedRowsModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by the playlist screen")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role { SongRole = Qt::UserRole + 1, EntryIdRole, SongIdRole };

    explicit PlaylistEntryRowsModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // A live reference too, changed by setEntries().
    const QList<PlaylistEntry> &entries() const { return m_rows; }
    void setEntries(const QList<PlaylistEntry> &entries);

Q_SIGNALS:
    void countChanged();

private:
    QList<PlaylistEntry> m_rows;
};

} // namespace ostrel
