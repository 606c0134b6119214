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
    QByteArray waveformJson; // empty: no waveform
    QString uploaderId;      // empty for the demo catalogue
    bool isFavorite = false; // for the user a listing was made for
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

    QString connectionName_;
    QSqlDatabase db_;
    QHash<QString, QSqlQuery> statements_;
    QString lastError_;
    bool lastErrorWasFull_ = false;
};

} // namespace ostrel
