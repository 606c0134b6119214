#pragma once

#include "cursor.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <optional>
#include <vector>

class QSqlError;

namespace ostrel {

struct UserRecord {
    QString id;
    QString name;
    QString email;
    QByteArray passwordHash;
};

struct SongRecord {
    QString id;
    QString songPath;      // "/media/<name>"
    QString thumbnailPath; // "/media/<name>"
    QString artist;
    QString songName;
    QString hexCode;
    qint64 createdAtMs = 0;
    QByteArray waveformJson;        // empty: no waveform
    std::optional<double> loudness; // integrated, LUFS; absent when not measured
    std::optional<double> peak;     // dBTP
    QString uploaderId;             // empty for the demo catalogue
    bool isFavorite = false;        // for the user a listing was made for
};

struct PlaylistRecord {
    QString id;
    QString userId;
    QString name;
    qint64 createdAtMs = 0;
    qint64 updatedAtMs = 0;
    qint64 version = 1;
    int songCount = 0;
    QString coverPath; // the first song's thumbnail; empty when the playlist is empty
};

struct PlaylistEntryRecord {
    QString entryId;
    qint64 sortKey = 0;
    SongRecord song;
};

struct SongListQuery {
    QString userId;
    QString searchKey; // empty: no search
    bool favoritesOnly = false;
    std::optional<ListCursor> after;
    int limit = 20;
};

// SQLite storage. Every statement is prepared with bound values; no outside text is ever
// spliced into SQL. Used from the thread that opened it only.
class Database {
public:
    Database();
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    bool open(const QString &path, QString *error);

    bool emailTaken(const QString &emailKey);
    // False when the e-mail is taken (or the write failed).
    bool insertUser(const UserRecord &user, const QString &emailKey, qint64 nowMs);
    std::optional<UserRecord> userByEmailKey(const QString &emailKey);

    bool insertToken(const QByteArray &digest, const QString &userId, qint64 expiresAtMs);
    std::optional<UserRecord> userByTokenDigest(const QByteArray &digest, qint64 nowMs,
                                                qint64 *expiresAtMs = nullptr);
    void deleteToken(const QByteArray &digest);
    // File names under media/ that some song row refers to; nothing if the query failed.
    std::optional<QSet<QString>> referencedMediaNames();
    bool isOpen() const { return db_.isOpen(); }
    void deleteExpiredTokens(qint64 nowMs);

    bool songExists(const QString &songId);
    bool setFavorite(const QString &userId, const QString &songId, bool favorite, qint64 nowMs);
    std::vector<SongRecord> listSongs(const SongListQuery &query);
    bool insertSongs(const std::vector<SongRecord> &songs);
    qint64 songCount();

    // Playlists are only ever read through their owner: another account's playlist is
    // indistinguishable from one that does not exist.
    std::optional<PlaylistRecord> playlist(const QString &userId, const QString &playlistId);
    // How many playlists the user has, and when the newest was made (0 when there is none).
    struct PlaylistTally {
        int count = 0;
        qint64 newestCreatedAtMs = 0;
    };
    PlaylistTally playlistTally(const QString &userId);
    bool insertPlaylist(const PlaylistRecord &playlist);
    // Newest first; `after` is the last playlist of the previous page.
    std::vector<PlaylistRecord> listPlaylists(const QString &userId,
                                              const std::optional<ListCursor> &after, int limit);
    bool renamePlaylist(const QString &playlistId, const QString &name, qint64 nowMs);
    bool deletePlaylist(const QString &playlistId);
    // In playlist order, after the entry with sort key `afterKey`; `userId` decides
    // is_favorite.
    std::vector<PlaylistEntryRecord> playlistEntries(const QString &playlistId,
                                                     const QString &userId,
                                                     std::optional<qint64> afterKey, int limit);
    bool entryExists(const QString &playlistId, const QString &entryId);
    // Inserts the songs, in the order given, so that the first lands at `position` (0 is the
    // start, the song count the end). Fills `entryIds` with the new entries' ids.
    bool addEntries(const QString &playlistId, int position, const QStringList &songIds,
                    qint64 nowMs, QStringList *entryIds);
    bool removeEntry(const QString &playlistId, const QString &entryId, qint64 nowMs);
    // Moves the entry so that it ends up at `position` in the playlist's order.
    bool moveEntry(const QString &playlistId, const QString &entryId, int position, qint64 nowMs);

    QString meta(const QString &key);
    bool setMeta(const QString &key, const QString &value);

    QString lastError() const { return lastError_; }
    // Whether the last failed statement failed for want of disk space.
    bool lastErrorWasFull() const { return lastErrorWasFull_; }

private:
    bool exec(QSqlQuery &query);
    QSqlQuery &prepared(const QString &sql);
    // Records why a statement failed; returns false.
    bool failed(const QSqlError &error);
    // Runs `work` in a transaction; rolls back when it returns false.
    template <typename Work> bool inTransaction(Work work);
    // Sort keys for `count` entries placed at `position` among the playlist's entries other
    // than `movingEntryId` (null: none), renumbering those entries when no room is left
    // between two keys.
    std::optional<std::vector<qint64>>
    placeEntries(const QString &playlistId, const QString &movingEntryId, int position, int count);
    bool touchPlaylist(const QString &playlistId, int countChange, qint64 nowMs);

    QString connectionName_;
    QSqlDatabase db_;
    QHash<QString, QSqlQuery> statements_;
    QString lastError_;
    bool lastErrorWasFull_ = false;
};

} // namespace ostrel
