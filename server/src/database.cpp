#include "database.h"

#include "validation.h"

#include <QSqlError>
#include <QStringList>
#include <QUuid>
#include <QVariant>

namespace ostrel {

namespace {

const char *const kSchema[] = {
    "PRAGMA journal_mode = WAL",
    "PRAGMA synchronous = NORMAL",
    "PRAGMA foreign_keys = ON",
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS users ("
    " id TEXT PRIMARY KEY, name TEXT NOT NULL, email TEXT NOT NULL,"
    " email_key TEXT NOT NULL UNIQUE, password_hash BLOB NOT NULL, created_at INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS tokens ("
    " digest BLOB PRIMARY KEY,"
    " user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
    " expires_at INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS songs ("
    " id TEXT PRIMARY KEY, song_path TEXT NOT NULL, thumbnail_path TEXT NOT NULL,"
    " artist TEXT NOT NULL, song_name TEXT NOT NULL, hex_code TEXT NOT NULL,"
    " created_at INTEGER NOT NULL, waveform TEXT,"
    " artist_key TEXT NOT NULL, name_key TEXT NOT NULL, uploader_id TEXT)",
    "CREATE INDEX IF NOT EXISTS songs_newest ON songs (created_at DESC, id DESC)",
    "CREATE TABLE IF NOT EXISTS favorites ("
    " user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
    " song_id TEXT NOT NULL REFERENCES songs(id) ON DELETE CASCADE,"
    " created_at INTEGER NOT NULL, PRIMARY KEY (user_id, song_id)) WITHOUT ROWID",
};

} // namespace

Database::Database()
    : connectionName_(QStringLiteral("ostrel-") + QUuid::createUuid().toString(QUuid::Id128)) {}

Database::~Database() {
    statements_.clear();
    if (db_.isValid()) {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName_);
    }
}

bool Database::open(const QString &path, QString *error) {
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
    db_.setDatabaseName(path);
    db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db_.open()) {
        *error = db_.lastError().text();
        return false;
    }
    // A damaged page would otherwise surface later as wrong answers (an account that
    // "does not exist", a sign-up that fails) instead of one clear refusal now.
    QStringList problems;
    {
        QSqlQuery check(db_);
        if (!check.exec(QStringLiteral("PRAGMA quick_check"))) {
            problems << check.lastError().text();
        } else {
            while (check.next() && problems.size() < 5)
                problems << check.value(0).toString();
        }
    }
    if (problems != QStringList{QStringLiteral("ok")}) {
        *error = QStringLiteral("The database %1 is damaged (%2). Restore it from a backup; "
                                "nothing was changed.")
                     .arg(path, problems.join(QStringLiteral("; ")));
        db_.close();
        return false;
    }
    for (const char *statement : kSchema) {
        QSqlQuery q(db_);
        if (!q.exec(QString::fromLatin1(statement))) {
            *error = q.lastError().text();
            db_.close();
            return false;
        }
    }
    return true;
}

QSqlQuery &Database::prepared(const QString &sql) {
    auto it = statements_.find(sql);
    if (it == statements_.end()) {
        QSqlQuery q(db_);
        q.setForwardOnly(true);
        q.prepare(sql);
        it = statements_.insert(sql, q);
    }
    return *it;
}

bool Database::exec(QSqlQuery &query) {
    if (query.exec())
        return true;
    return failed(query.lastError());
}

bool Database::failed(const QSqlError &error) {
    lastError_ = error.text();
    // SQLITE_FULL: the disk (or the database's size limit) is full.
    lastErrorWasFull_ = error.nativeErrorCode() == QLatin1String("13");
    qWarning("Database error: %s", qPrintable(lastError_));
    return false;
}

bool Database::emailTaken(const QString &emailKey) {
    QSqlQuery &q = prepared(QStringLiteral("SELECT 1 FROM users WHERE email_key = ?"));
    q.addBindValue(emailKey);
    const bool taken = exec(q) && q.next();
    q.finish();
    return taken;
}

bool Database::insertUser(const UserRecord &user, const QString &emailKey, qint64 nowMs) {
    QSqlQuery &q = prepared(QStringLiteral(
        "INSERT OR IGNORE INTO users (id, name, email, email_key, password_hash, created_at)"
        " VALUES (?, ?, ?, ?, ?, ?)"));
    q.addBindValue(user.id);
    q.addBindValue(user.name);
    q.addBindValue(user.email);
    q.addBindValue(emailKey);
    q.addBindValue(user.passwordHash);
    q.addBindValue(nowMs);
    const bool ok = exec(q) && q.numRowsAffected() == 1;
    q.finish();
    return ok;
}

std::optional<UserRecord> Database::userByEmailKey(const QString &emailKey) {
    QSqlQuery &q = prepared(
        QStringLiteral("SELECT id, name, email, password_hash FROM users WHERE email_key = ?"));
    q.addBindValue(emailKey);
    std::optional<UserRecord> user;
    if (exec(q) && q.next())
        user = UserRecord{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                          q.value(3).toByteArray()};
    q.finish();
    return user;
}

bool Database::insertToken(const QByteArray &digest, const QString &userId, qint64 expiresAtMs) {
    QSqlQuery &q = prepared(
        QStringLiteral("INSERT INTO tokens (digest, user_id, expires_at) VALUES (?, ?, ?)"));
    q.addBindValue(digest);
    q.addBindValue(userId);
    q.addBindValue(expiresAtMs);
    const bool ok = exec(q);
    q.finish();
    return ok;
}

std::optional<UserRecord> Database::userByTokenDigest(const QByteArray &digest, qint64 nowMs,
                                                      qint64 *expiresAtMs) {
    QSqlQuery &q = prepared(QStringLiteral(
        "SELECT u.id, u.name, u.email, t.expires_at FROM tokens t JOIN users u ON u.id = t.user_id"
        " WHERE t.digest = ? AND t.expires_at > ?"));
    q.addBindValue(digest);
    q.addBindValue(nowMs);
    std::optional<UserRecord> user;
    if (exec(q) && q.next()) {
        user = UserRecord{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), {}};
        if (expiresAtMs)
            *expiresAtMs = q.value(3).toLongLong();
    }
    q.finish();
    return user;
}

std::optional<QSet<QString>> Database::referencedMediaNames() {
    QSqlQuery &q = prepared(QStringLiteral("SELECT song_path, thumbnail_path FROM songs"));
    std::optional<QSet<QString>> names;
    if (exec(q)) {
        names.emplace();
        while (q.next()) {
            for (int column = 0; column < 2; ++column)
                names->insert(q.value(column).toString().section(u'/', -1));
        }
    }
    q.finish();
    return names;
}

void Database::deleteToken(const QByteArray &digest) {
    QSqlQuery &q = prepared(QStringLiteral("DELETE FROM tokens WHERE digest = ?"));
    q.addBindValue(digest);
    exec(q);
    q.finish();
}

void Database::deleteExpiredTokens(qint64 nowMs) {
    QSqlQuery &q = prepared(QStringLiteral("DELETE FROM tokens WHERE expires_at <= ?"));
    q.addBindValue(nowMs);
    exec(q);
    q.finish();
}

bool Database::songExists(const QString &songId) {
    QSqlQuery &q = prepared(QStringLiteral("SELECT 1 FROM songs WHERE id = ?"));
    q.addBindValue(songId);
    const bool found = exec(q) && q.next();
    q.finish();
    return found;
}

bool Database::setFavorite(const QString &userId, const QString &songId, bool favorite,
                           qint64 nowMs) {
    if (favorite) {
        QSqlQuery &q = prepared(QStringLiteral(
            "INSERT OR IGNORE INTO favorites (user_id, song_id, created_at) VALUES (?, ?, ?)"));
        q.addBindValue(userId);
        q.addBindValue(songId);
        q.addBindValue(nowMs);
        const bool ok = exec(q);
        q.finish();
        return ok;
    }
    QSqlQuery &q =
        prepared(QStringLiteral("DELETE FROM favorites WHERE user_id = ? AND song_id = ?"));
    q.addBindValue(userId);
    q.addBindValue(songId);
    const bool ok = exec(q);
    q.finish();
    return ok;
}

std::vector<SongRecord> Database::listSongs(const SongListQuery &query) {
    // The statement text depends only on which filters are present, never on their values.
    QString sql = QStringLiteral(
        "SELECT s.id, s.song_path, s.thumbnail_path, s.artist, s.song_name, s.hex_code,"
        " s.created_at, s.waveform,"
        " EXISTS (SELECT 1 FROM favorites f WHERE f.user_id = :uid AND f.song_id = s.id)"
        " FROM songs s");
    if (query.favoritesOnly)
        sql +=
            QStringLiteral(" JOIN favorites mine ON mine.song_id = s.id AND mine.user_id = :mine");
    sql += QStringLiteral(" WHERE 1");
    if (!query.searchKey.isEmpty())
        sql += QStringLiteral(" AND (instr(s.name_key, :q1) > 0 OR instr(s.artist_key, :q2) > 0)");
    if (query.after)
        sql += QStringLiteral(" AND (s.created_at, s.id) < (:at, :id)");
    sql += QStringLiteral(" ORDER BY s.created_at DESC, s.id DESC LIMIT :limit");

    QSqlQuery &q = prepared(sql);
    q.bindValue(QStringLiteral(":uid"), query.userId);
    if (query.favoritesOnly)
        q.bindValue(QStringLiteral(":mine"), query.userId);
    if (!query.searchKey.isEmpty()) {
        q.bindValue(QStringLiteral(":q1"), query.searchKey);
        q.bindValue(QStringLiteral(":q2"), query.searchKey);
    }
    if (query.after) {
        q.bindValue(QStringLiteral(":at"), query.after->createdAtMs);
        q.bindValue(QStringLiteral(":id"), query.after->songId);
    }
    q.bindValue(QStringLiteral(":limit"), query.limit);

    std::vector<SongRecord> songs;
    if (exec(q)) {
        while (q.next()) {
            SongRecord s;
            s.id = q.value(0).toString();
            s.songPath = q.value(1).toString();
            s.thumbnailPath = q.value(2).toString();
            s.artist = q.value(3).toString();
            s.songName = q.value(4).toString();
            s.hexCode = q.value(5).toString();
            s.createdAtMs = q.value(6).toLongLong();
            const QVariant waveform = q.value(7);
            if (!waveform.isNull())
                s.waveformJson = waveform.toString().toUtf8();
            s.isFavorite = q.value(8).toBool();
            songs.push_back(std::move(s));
        }
    }
    q.finish();
    return songs;
}

bool Database::insertSongs(const std::vector<SongRecord> &songs) {
    if (!db_.transaction())
        return failed(db_.lastError());
    QSqlQuery &q = prepared(QStringLiteral(
        "INSERT INTO songs (id, song_path, thumbnail_path, artist, song_name, hex_code,"
        " created_at, waveform, artist_key, name_key, uploader_id)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    for (const SongRecord &s : songs) {
        q.addBindValue(s.id);
        q.addBindValue(s.songPath);
        q.addBindValue(s.thumbnailPath);
        q.addBindValue(s.artist);
        q.addBindValue(s.songName);
        q.addBindValue(s.hexCode);
        q.addBindValue(s.createdAtMs);
        q.addBindValue(s.waveformJson.isEmpty() ? QVariant(QMetaType(QMetaType::QString))
                                                : QVariant(QString::fromUtf8(s.waveformJson)));
        q.addBindValue(searchKey(s.artist));
        q.addBindValue(searchKey(s.songName));
        q.addBindValue(s.uploaderId.isEmpty() ? QVariant(QMetaType(QMetaType::QString))
                                              : QVariant(s.uploaderId));
        if (!exec(q)) {
            q.finish();
            db_.rollback();
            return false;
        }
    }
    q.finish();
    if (db_.commit())
        return true;
    failed(db_.lastError());
    db_.rollback();
    return false;
}

qint64 Database::songCount() {
    QSqlQuery &q = prepared(QStringLiteral("SELECT COUNT(*) FROM songs"));
    qint64 n = 0;
    if (exec(q) && q.next())
        n = q.value(0).toLongLong();
    q.finish();
    return n;
}

QString Database::meta(const QString &key) {
    QSqlQuery &q = prepared(QStringLiteral("SELECT value FROM meta WHERE key = ?"));
    q.addBindValue(key);
    QString value;
    if (exec(q) && q.next())
        value = q.value(0).toString();
    q.finish();
    return value;
}

bool Database::setMeta(const QString &key, const QString &value) {
    QSqlQuery &q =
        prepared(QStringLiteral("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)"));
    q.addBindValue(key);
    q.addBindValue(value);
    const bool ok = exec(q);
    q.finish();
    return ok;
}

} // namespace ostrel
