#pragma once

#include "core/constants/server_constats.h"
#include "features/songs/model/song_model.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace ostrel {

// One playlist of the signed-in account as the server last described it. Every
// answer about a playlist carries its version, which an edit sends back so that a
// change made meanwhile on another device refuses the edit instead of being lost.
class PlaylistModel {
    Q_GADGET
    QML_VALUE_TYPE(playlistModel)
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString name READ shownName CONSTANT)
    Q_PROPERTY(int songCount READ songCount CONSTANT)
    // "1 song", "12 songs".
    Q_PROPERTY(QString songCountText READ songCountText CONSTANT)
    Q_PROPERTY(QString coverUrl READ coverUrl CONSTANT)
    Q_PROPERTY(QDateTime createdAt READ createdAt CONSTANT)
    Q_PROPERTY(QDateTime updatedAt READ updatedAt CONSTANT)
    Q_PROPERTY(qint64 version READ version CONSTANT)
public:
    PlaylistModel() = default;

    // Reads a playlist object; "id" and "name" are required, the rest default when
    // missing or null. A member of the wrong JSON type throws DataFormatError. The
    // cover is prefixed with `baseUrl` when it is a path on its origin, else empty.
    static PlaylistModel fromMap(const QJsonObject &map,
                                 const QString &baseUrl = ServerConstats::serverUrl());

    const QString &id() const { return m_id; }
    const QString &name() const { return m_name; }
    QString shownName() const { return SongModel::shownText(m_name); }
    int songCount() const { return m_songCount; }
    QString songCountText() const { return countText(m_songCount); }
    static QString countText(int songCount);
    const QString &coverUrl() const { return m_coverUrl; }
    QDateTime createdAt() const { return m_createdAt; }
    QDateTime updatedAt() const { return m_updatedAt; }
    qint64 version() const { return m_version; }

    // The same playlist as it shows before the server has confirmed a change.
    PlaylistModel withName(const QString &name) const;
    PlaylistModel withSongCount(int songCount) const;

    bool operator==(const PlaylistModel &) const = default;

private:
    QString m_id;
    QString m_name;
    int m_songCount = 0;
    QString m_coverUrl;
    QDateTime m_createdAt;
    QDateTime m_updatedAt;
    qint64 m_version = 0;
};

// One page of the account's playlists and the cursor of the page after it.
struct PlaylistPage {
    QList<PlaylistModel> items;
    std::optional<QString> nextCursor;

    static PlaylistPage fromMap(const QJsonObject &map,
                                const QString &baseUrl = ServerConstats::serverUrl());
};

// A song in a playlist. The same song may stand in a playlist twice; each place
// has its own entry id, which moves and removals name.
struct PlaylistEntry {
    QString entryId;
    SongModel song;

    bool operator==(const PlaylistEntry &other) const {
        return entryId == other.entryId && song.sharesRecordWith(other.song);
    }
};

// One page of a playlist's songs, read at the playlist's `version`.
struct PlaylistSongsPage {
    QList<PlaylistEntry> items;
    std::optional<QString> nextCursor;
    qint64 version = 0;

    static PlaylistSongsPage fromMap(const QJsonObject &map,
                                     const QString &baseUrl = ServerConstats::serverUrl());
};

// The answer to adding songs: the playlist after the change and the new entries'
// ids, in the order the songs were sent.
struct PlaylistAddition {
    PlaylistModel playlist;
    QStringList entryIds;
};

} // namespace ostrel

Q_DECLARE_METATYPE(ostrel::PlaylistModel)
