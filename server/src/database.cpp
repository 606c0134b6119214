/*
 * Stores users, session tokens, songs, favourites and playlists in one SQLite file through a
 * single Qt SQL connection. open() has to succeed first: it checks the file, creates what is
 * missing and adds late columns. After that a call fetches a cached statement from prepared(),
 * binds its values, runs it through exec(), which records a failure, and calls finish() so the
 * statement can be used again. Changes that span several rows run inside a transaction and are
 * undone as a whole. Playlist order rests on sort keys that placeEntries() picks, and
 * touchPlaylist() raises the version and song count in the same transaction as the entries.
 */
#include "database.h"

#include "validation.h"

#include <QSqlError>
#include <QStringList>
#include <QUuid>
#include <QVariant>

namespace ostrel {

namespace {

// Run in this order at every open(), so each CREATE must tolerate what already exists. IF NOT
// EXISTS also means an existing table is left as it is: a column added to songs here has to be
// listed in kAddedSongColumns too, or older databases never get it. The foreign_keys and
// synchronous settings belong to the connection, not the file, and so must be repeated each time.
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
    " artist_key TEXT NOT NULL, name_key TEXT NOT NULL, uploader_id TEXT,"
    " loudness REAL, peak REAL)",
    "CREATE INDEX IF NOT EXISTS songs_newest ON songs (created_at DESC, id DESC)",
    "CREATE TABLE IF NOT EXISTS favorites ("
    " user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
    " song_id TEXT NOT NULL REFERENCES songs(id) ON DELETE CASCADE,"
    " created_at INTEGER NOT NULL, PRIMARY KEY (user_id, song_id)) WITHOUT ROWID",
    // song_count is kept with every change so that listing playlists never counts entries.
    "CREATE TABLE IF NOT EXISTS playlists ("
    " id TEXT PRIMARY KEY,"
    " user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
    " name TEXT NOT NULL, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL,"
    " version INTEGER NOT NULL, song_count INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS playlists_of_user ON playlists (user_id, created_at DESC, id DESC)",
    // Sparse sort keys: an insert or a move takes a key between its neighbours' and leaves
    // every other entry alone.
    "CREATE TABLE IF NOT EXISTS playlist_entries ("
    " id TEXT PRIMARY KEY,"
    " playlist_id TEXT NOT NULL REFERENCES playlists(id) ON DELETE CASCADE,"
    " song_id TEXT NOT NULL REFERENCES songs(id) ON DELETE CASCADE,"
    " sort_key INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS playlist_entries_order ON playlist_entries (playlist_id, sort_key)",
    "CREATE INDEX IF NOT EXISTS playlist_entries_song ON playlist_entries (song_id)",
    // A song that leaves the catalogue leaves every playlist, whichever connection removes
    // it and whether or not it enforces foreign keys; the playlists it leaves count as
    // changed, so devices holding their old order are refused instead of misplacing edits.
    "CREATE TRIGGER IF NOT EXISTS songs_leave_playlists BEFORE DELETE ON songs BEGIN"
    " UPDATE playlists SET"
    "  song_count = song_count - (SELECT COUNT(*) FROM playlist_entries e"
    "   WHERE e.playlist_id = playlists.id AND e.song_id = OLD.id),"
    "  version = version + 1,"
    "  updated_at = CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER)"
    " WHERE id IN (SELECT playlist_id FROM playlist_entries WHERE song_id = OLD.id);"
    " DELETE FROM playlist_entries WHERE song_id = OLD.id;"
    " END",
};

// Room left between neighbouring entries, so that many inserts at one spot fit before the
// playlist has to be renumbered.
constexpr qint64 kSortKeyStep = qint64(1) << 16;
// Past this key, in either direction, placeEntries() renumbers instead of stepping further out.
// The rest of the 64-bit range is headroom: even a batch of 2^31 entries adds only 2^47 to a key
// below 2^60.
constexpr qint64 kSortKeyLimit = qint64(1) << 60;

// The cover is the thumbnail of the first entry in playlist order, so it follows every move; an
// empty playlist yields NULL there. readPlaylist() reads these columns by number, so both must
// change together.
const QString kPlaylistColumns = QStringLiteral(
    "SELECT p.id, p.user_id, p.name, p.created_at, p.updated_at, p.version, p.song_count,"
    " (SELECT s.thumbnail_path FROM playlist_entries e JOIN songs s ON s.id = e.song_id"
    "  WHERE e.playlist_id = p.id ORDER BY e.sort_key, e.id LIMIT 1)"
    " FROM playlists p");

// Expects the column order of kPlaylistColumns. A NULL cover becomes an empty coverPath.
PlaylistRecord readPlaylist(const QSqlQuery &q) {
    PlaylistRecord p;
    p.id = q.value(0).toString();
    p.userId = q.value(1).toString();
    p.name = q.value(2).toString();
    p.createdAtMs = q.value(3).toLongLong();
    p.updatedAtMs = q.value(4).toLongLong();
    p.version = q.value(5).toLongLong();
    p.songCount = q.value(6).toInt();
    p.coverPath = q.value(7).toString();
    return p;
}

// A song and whether the user bound to :uid marked it.
const QString kSongColumns = QStringLiteral(
    "s.id, s.song_path, s.thumbnail_path, s.artist, s.song_name, s.hex_code,"
    " s.created_at, s.waveform,"
    " EXISTS (SELECT 1 FROM favorites f WHERE f.user_id = :uid AND f.song_id = s.id),"
    " s.loudness, s.peak");

std::optional<double> optionalReal(const QVariant &value) {
    if (value.isNull())
        return std::nullopt;
    return value.toDouble();
}

// An absent value becomes a typed null, which is stored as SQL NULL and comes back absent through
// optionalReal().
QVariant realOrNull(std::optional<double> value) {
    return value ? QVariant(*value) : QVariant(QMetaType(QMetaType::Double));
}

// Columns that came after the first release of the songs table, added to databases made
// before them (SQLite has no ADD COLUMN IF NOT EXISTS). Their rows read as not measured.
const char *const kAddedSongColumns[][2] = {
    {"loudness", "REAL"},
    {"peak", "REAL"},
};

// Reads the columns of kSongColumns, starting at column `first`.
SongRecord readSong(const QSqlQuery &q, int first) {
    // The offset lets playlistEntries() put its own two columns in front. The uploader is not
    // among the columns, so uploaderId stays at its default in records read here.
    SongRecord s;
    s.id = q.value(first).toString();
    s.songPath = q.value(first + 1).toString();
    s.thumbnailPath = q.value(first + 2).toString();
    s.artist = q.value(first + 3).toString();
    s.songName = q.value(first + 4).toString();
    s.hexCode = q.value(first + 5).toString();
    s.createdAtMs = q.value(first + 6).toLongLong();
    // A NULL waveform leaves waveformJson untouched, the counterpart of insertSongs() storing an
    // empty one as NULL.
    const QVariant waveform = q.value(first + 7);
    if (!waveform.isNull())
        s.waveformJson = waveform.toString().toUtf8();
    s.isFavorite = q.value(first + 8).toBool();
    s.loudness = optionalReal(q.value(first + 9));
    s.peak = optionalReal(q.value(first + 10));
    return s;
}

} // namespace

// Qt keeps connections in a process-wide table by name, and adding one under a name in use
// replaces the old one. The random part lets several Database objects live side by side.
Database::Database()
    : connectionName_(QStringLiteral("ostrel-") + QUuid::createUuid().toString(QUuid::Id128)) {}

// The order matters: Qt wants no query or QSqlDatabase handle left when removeDatabase() runs, or
// it warns and the leftovers stop working. So the cached statements go first, then the member
// handle, then the name. If open() was never called there is no connection to remove.
Database::~Database() {
    statements_.clear();
    if (db_.isValid()) {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName_);
    }
}

// On failure it returns false with a readable reason in *error, which must not be null. The
// connection name stays registered until the destructor. The busy timeout makes a statement wait
// up to five seconds for another connection's lock before it fails.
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
        // The inner scope ends this query before the connection may be closed below. A file that
        // cannot be checked at all counts as damaged, with the error text as its one problem;
        // otherwise at most five findings are kept for the message.
        QSqlQuery check(db_);
        if (!check.exec(QStringLiteral("PRAGMA quick_check"))) {
            problems << check.lastError().text();
        } else {
            while (check.next() && problems.size() < 5)
                problems << check.value(0).toString();
        }
    }
    // A sound file answers with exactly one row, "ok". Anything else, even no row at all, refuses
    // the file, and this happens before the schema statements, so nothing has been written yet.
    if (problems != QStringList{QStringLiteral("ok")}) {
        *error = QStringLiteral("The database %1 is damaged (%2). Restore it from a backup; "
                                "nothing was changed.")
                     .arg(path, problems.join(QStringLiteral("; ")));
        db_.close();
        return false;
    }
    // Each statement commits by itself. If one fails, the earlier ones remain, and the next open()
    // passes over them and carries on.
    for (const char *statement : kSchema) {
        QSqlQuery q(db_);
        if (!q.exec(QString::fromLatin1(statement))) {
            *error = q.lastError().text();
            db_.close();
            return false;
        }
    }
    // Column 1 of table_info is the column's name. In a new database the schema above has already
    // created both late columns, so the loop below skips them; in an older one only the missing
    // ones are added.
    QStringList songColumns;
    {
        QSqlQuery columns(db_);
        if (columns.exec(QStringLiteral("PRAGMA table_info(songs)")))
            while (columns.next())
                songColumns << columns.value(1).toString();
    }
    for (const auto &[name, type] : kAddedSongColumns) {
        if (songColumns.contains(QLatin1String(name)))
            continue;
        // Names and types cannot be bound as parameters, so they are put into the text; both come
        // from the constants above, never from input.
        QSqlQuery q(db_);
        if (!q.exec(QStringLiteral("ALTER TABLE songs ADD COLUMN %1 %2")
                        .arg(QLatin1String(name), QLatin1String(type)))) {
            *error = q.lastError().text();
            db_.close();
            return false;
        }
    }
    return true;
}

// Statements are cached by their exact text, so values must be bound and not written into the SQL,
// or the cache would grow with every new value. Callers finish with one returned reference before
// they ask for another statement, so it does not matter whether an insert moves the cached
// queries.
QSqlQuery &Database::prepared(const QString &sql) {
    auto it = statements_.find(sql);
    if (it == statements_.end()) {
        QSqlQuery q(db_);
        // Rows can then be read only once and in order, which is how every reader here uses
        // next(), and Qt need not keep earlier rows in memory.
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

// Returns false in every case so that callers can return its result directly. Success does not
// reset the two members: they describe the latest failure and mean something only right after a
// call that failed.
bool Database::failed(const QSqlError &error) {
    lastError_ = error.text();
    // SQLITE_FULL: the disk (or the database's size limit) is full.
    lastErrorWasFull_ = error.nativeErrorCode() == QLatin1String("13");
    qWarning("Database error: %s", qPrintable(lastError_));
    return false;
}

// A failed query also answers false. That is only a hint for the caller, because the UNIQUE
// email_key still decides in insertUser().
bool Database::emailTaken(const QString &emailKey) {
    QSqlQuery &q = prepared(QStringLiteral("SELECT 1 FROM users WHERE email_key = ?"));
    q.addBindValue(emailKey);
    const bool taken = exec(q) && q.next();
    // The cached query outlives this call. Without finish() a SELECT that stopped at its first row
    // would stay active and keep its read transaction open.
    q.finish();
    return taken;
}

// If two sign-ups with one address pass emailTaken() together, the second hits the UNIQUE key. OR
// IGNORE turns that into zero changed rows: the result is false, but no database error is
// recorded, so a duplicate can be told from a real failure.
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

// Of the two user lookups, only this one fills passwordHash. An unknown address and a failed query
// both give nothing.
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

// A plain INSERT: a digest that already exists or an unknown user makes it fail and be logged.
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

// Expiry is tested in the query, so an expired token is refused even before it is deleted. A token
// that expires at 5000 works at 4999 and no longer at 5000, the same boundary
// deleteExpiredTokens() uses. *expiresAtMs is written only when a user is found.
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

// Nothing means the query failed, an empty set means there are no songs. Callers must keep the two
// apart: taking a failure for an empty set would make every stored file look unreferenced.
std::optional<QSet<QString>> Database::referencedMediaNames() {
    QSqlQuery &q = prepared(QStringLiteral("SELECT song_path, thumbnail_path FROM songs"));
    std::optional<QSet<QString>> names;
    if (exec(q)) {
        names.emplace();
        while (q.next()) {
            // Keeps what follows the last slash, so "/media/a.mp3" gives "a.mp3"; a path without a
            // slash is kept whole.
            for (int column = 0; column < 2; ++column)
                names->insert(q.value(column).toString().section(u'/', -1));
        }
    }
    q.finish();
    return names;
}

// Deleting a digest that does not exist is no error, so repeating the call does no harm.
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

// Both directions can be repeated: marking again keeps the first created_at, and unmarking a song
// that was not marked succeeds. OR IGNORE does not cover foreign keys, so marking an unknown song
// or user still fails.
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

// Three optional filters give at most eight statement texts in the cache. A failed query returns
// an empty list, just like a search without matches.
std::vector<SongRecord> Database::listSongs(const SongListQuery &query) {
    // The statement text depends only on which filters are present, never on their values.
    QString sql = QStringLiteral("SELECT ") + kSongColumns + QStringLiteral(" FROM songs s");
    // The join narrows the list to the user's favourites, but the order stays that of the songs'
    // own creation times, not of the marking.
    if (query.favoritesOnly)
        sql +=
            QStringLiteral(" JOIN favorites mine ON mine.song_id = s.id AND mine.user_id = :mine");
    // An always-true condition, so that each filter below can simply begin with AND.
    sql += QStringLiteral(" WHERE 1");
    // instr() looks for a plain substring, so % and _ have no special meaning. The stored keys
    // went through searchKey(), and the query's key must have the same form to match.
    if (!query.searchKey.isEmpty())
        sql += QStringLiteral(" AND (instr(s.name_key, :q1) > 0 OR instr(s.artist_key, :q2) > 0)");
    // Compares the pair as a whole, so songs sharing a timestamp are neither skipped nor repeated.
    // After the cursor (1000, "b") come (1000, "a") and (999, "z"), but not (1000, "c").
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
        while (q.next())
            songs.push_back(readSong(q, 0));
    }
    q.finish();
    return songs;
}

// All songs go in or none do: the first failure rolls back those already inserted. It opens its
// own transaction, and SQLite does not nest them, so it must not be called inside inTransaction().
bool Database::insertSongs(const std::vector<SongRecord> &songs) {
    if (!db_.transaction())
        return failed(db_.lastError());
    QSqlQuery &q = prepared(QStringLiteral(
        "INSERT INTO songs (id, song_path, thumbnail_path, artist, song_name, hex_code,"
        " created_at, waveform, artist_key, name_key, uploader_id, loudness, peak)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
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
        // Search keys are computed once, here. Changing searchKey() would leave the rows already
        // stored with keys of the old form.
        q.addBindValue(searchKey(s.artist));
        q.addBindValue(searchKey(s.songName));
        q.addBindValue(s.uploaderId.isEmpty() ? QVariant(QMetaType(QMetaType::QString))
                                              : QVariant(s.uploaderId));
        q.addBindValue(realOrNull(s.loudness));
        q.addBindValue(realOrNull(s.peak));
        if (!exec(q)) {
            // The statement is reset before the rollback so that it is no longer active when the
            // transaction ends.
            q.finish();
            db_.rollback();
            return false;
        }
    }
    q.finish();
    if (db_.commit())
        return true;
    // The error is recorded before the rollback can replace it. The rollback is needed because a
    // failed commit may leave the transaction open, and the next one could not begin.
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

// Commits when `work` returns true and rolls everything back when it returns false. `work` must
// not start a transaction itself. Database errors inside it have been recorded by exec(), but a
// plain refusal, such as an entry that is not there, returns false without recording one.
template <typename Work> bool Database::inTransaction(Work work) {
    if (!db_.transaction())
        return failed(db_.lastError());
    if (!work()) {
        db_.rollback();
        return false;
    }
    if (db_.commit())
        return true;
    failed(db_.lastError());
    db_.rollback();
    return false;
}

// Another user's playlist looks the same as a missing one. The calls that change an existing
// playlist take only its id, so checking the owner is up to their caller.
std::optional<PlaylistRecord> Database::playlist(const QString &userId, const QString &playlistId) {
    QSqlQuery &q = prepared(kPlaylistColumns + QStringLiteral(" WHERE p.id = ? AND p.user_id = ?"));
    q.addBindValue(playlistId);
    q.addBindValue(userId);
    std::optional<PlaylistRecord> found;
    if (exec(q) && q.next())
        found = readPlaylist(q);
    q.finish();
    return found;
}

// MAX over no rows is NULL, which COALESCE turns into 0 for a user without playlists.
Database::PlaylistTally Database::playlistTally(const QString &userId) {
    QSqlQuery &q = prepared(QStringLiteral(
        "SELECT COUNT(*), COALESCE(MAX(created_at), 0) FROM playlists WHERE user_id = ?"));
    q.addBindValue(userId);
    PlaylistTally tally;
    if (exec(q) && q.next())
        tally = {q.value(0).toInt(), q.value(1).toLongLong()};
    q.finish();
    return tally;
}

// The song count is written as 0 whatever the record says, since a new playlist has no entries;
// addEntries() raises it.
bool Database::insertPlaylist(const PlaylistRecord &playlist) {
    QSqlQuery &q = prepared(QStringLiteral(
        "INSERT INTO playlists (id, user_id, name, created_at, updated_at, version, song_count)"
        " VALUES (?, ?, ?, ?, ?, ?, 0)"));
    q.addBindValue(playlist.id);
    q.addBindValue(playlist.userId);
    q.addBindValue(playlist.name);
    q.addBindValue(playlist.createdAtMs);
    q.addBindValue(playlist.updatedAtMs);
    q.addBindValue(playlist.version);
    const bool ok = exec(q);
    q.finish();
    return ok;
}

std::vector<PlaylistRecord>
Database::listPlaylists(const QString &userId, const std::optional<ListCursor> &after, int limit) {
    // The cursor type is shared with the song list, so its songId holds a playlist id here.
    QString sql = kPlaylistColumns + QStringLiteral(" WHERE p.user_id = :uid");
    if (after)
        sql += QStringLiteral(" AND (p.created_at, p.id) < (:at, :id)");
    sql += QStringLiteral(" ORDER BY p.created_at DESC, p.id DESC LIMIT :limit");
    QSqlQuery &q = prepared(sql);
    q.bindValue(QStringLiteral(":uid"), userId);
    if (after) {
        q.bindValue(QStringLiteral(":at"), after->createdAtMs);
        q.bindValue(QStringLiteral(":id"), after->songId);
    }
    q.bindValue(QStringLiteral(":limit"), limit);
    std::vector<PlaylistRecord> playlists;
    if (exec(q)) {
        while (q.next())
            playlists.push_back(readPlaylist(q));
    }
    q.finish();
    return playlists;
}

// Adjusts the count by a difference instead of counting entries, so it has to run in the same
// transaction as the change it accounts for. It returns false when the playlist does not exist,
// which makes the callers roll back. The raised version ends any PlaylistCursor made before.
bool Database::touchPlaylist(const QString &playlistId, int countChange, qint64 nowMs) {
    QSqlQuery &q =
        prepared(QStringLiteral("UPDATE playlists SET version = version + 1, updated_at = ?,"
                                " song_count = song_count + ? WHERE id = ?"));
    q.addBindValue(nowMs);
    q.addBindValue(countChange);
    q.addBindValue(playlistId);
    const bool ok = exec(q) && q.numRowsAffected() == 1;
    q.finish();
    return ok;
}

// A rename raises the version too, although the order of entries is unchanged. No row matching the
// id gives false.
bool Database::renamePlaylist(const QString &playlistId, const QString &name, qint64 nowMs) {
    QSqlQuery &q = prepared(QStringLiteral(
        "UPDATE playlists SET name = ?, version = version + 1, updated_at = ? WHERE id = ?"));
    q.addBindValue(name);
    q.addBindValue(nowMs);
    q.addBindValue(playlistId);
    const bool ok = exec(q) && q.numRowsAffected() == 1;
    q.finish();
    return ok;
}

// The number of deleted rows is not checked, so deleting a playlist that is already gone succeeds.
bool Database::deletePlaylist(const QString &playlistId) {
    return inTransaction([&] {
        for (const QString &sql :
             {QStringLiteral("DELETE FROM playlist_entries WHERE playlist_id = ?"),
              QStringLiteral("DELETE FROM playlists WHERE id = ?")}) {
            QSqlQuery &q = prepared(sql);
            q.addBindValue(playlistId);
            const bool ok = exec(q);
            q.finish();
            if (!ok)
                return false;
        }
        return true;
    });
}

// The user id only decides the favourite flag of each song; it does not restrict whose playlist is
// read. placeEntries() hands out distinct keys, so resuming strictly above the last key neither
// repeats nor skips an entry while the version is unchanged.
std::vector<PlaylistEntryRecord> Database::playlistEntries(const QString &playlistId,
                                                           const QString &userId,
                                                           std::optional<qint64> afterKey,
                                                           int limit) {
    QString sql = QStringLiteral("SELECT e.id, e.sort_key, ") + kSongColumns +
                  QStringLiteral(" FROM playlist_entries e JOIN songs s ON s.id = e.song_id"
                                 " WHERE e.playlist_id = :pid");
    if (afterKey)
        sql += QStringLiteral(" AND e.sort_key > :after");
    sql += QStringLiteral(" ORDER BY e.sort_key, e.id LIMIT :limit");
    QSqlQuery &q = prepared(sql);
    q.bindValue(QStringLiteral(":uid"), userId);
    q.bindValue(QStringLiteral(":pid"), playlistId);
    if (afterKey)
        q.bindValue(QStringLiteral(":after"), *afterKey);
    q.bindValue(QStringLiteral(":limit"), limit);
    std::vector<PlaylistEntryRecord> entries;
    if (exec(q)) {
        // The entry's id and sort key fill columns 0 and 1, so the song starts at 2.
        while (q.next())
            entries.push_back({q.value(0).toString(), q.value(1).toLongLong(), readSong(q, 2)});
    }
    q.finish();
    return entries;
}

bool Database::entryExists(const QString &playlistId, const QString &entryId) {
    QSqlQuery &q =
        prepared(QStringLiteral("SELECT 1 FROM playlist_entries WHERE id = ? AND playlist_id = ?"));
    q.addBindValue(entryId);
    q.addBindValue(playlistId);
    const bool found = exec(q) && q.next();
    q.finish();
    return found;
}

// Returns `count` ascending keys for entries that are to stand from `position` on, or nothing on
// failure. It must run inside the caller's transaction because it may renumber the playlist.
// Positions do not count the moving entry: in A, B, C, moving A to position 1 means between B and
// C, which gives B, A, C.
std::optional<std::vector<qint64>> Database::placeEntries(const QString &playlistId,
                                                          const QString &movingEntryId,
                                                          int position, int count) {
    // The neighbours the new keys must fall between: the entry before `position` and the one
    // at it, not counting the entry being moved.
    QSqlQuery &around = prepared(
        QStringLiteral("SELECT sort_key FROM playlist_entries WHERE playlist_id = ? AND id IS NOT ?"
                       " ORDER BY sort_key, id LIMIT ? OFFSET ?"));
    around.addBindValue(playlistId);
    // addEntries() passes a null id here. IS NOT then still keeps every entry, where <> would
    // compare with NULL and keep none.
    around.addBindValue(movingEntryId);
    // At position 0 only the first entry matters. At position 3 the offset is 2, so the two rows
    // are the entries at 2 and 3.
    around.addBindValue(position == 0 ? 1 : 2);
    around.addBindValue(std::max(position - 1, 0));
    if (!exec(around))
        return std::nullopt;
    std::vector<qint64> neighbours;
    while (around.next())
        neighbours.push_back(around.value(0).toLongLong());
    around.finish();
    std::optional<qint64> before, after;
    // A position equal to the length finds just the last entry, which means appending; one beyond
    // it finds no row and is refused.
    if (position > 0) {
        if (neighbours.empty())
            return std::nullopt; // past the end
        before = neighbours[0];
        if (neighbours.size() > 1)
            after = neighbours[1];
    } else if (!neighbours.empty()) {
        after = neighbours[0];
    }

    std::vector<qint64> keys(static_cast<size_t>(count));
    const qint64 n = count;
    // An empty playlist, or one whose only entry is being moved: keys start at 65536 and go up by
    // 65536.
    if (!before && !after) {
        for (qint64 i = 0; i < n; ++i)
            keys[size_t(i)] = (i + 1) * kSortKeyStep;
        return keys;
    }
    // Appending steps up from the last key: after 196608, two entries get 262144 and 327680.
    if (before && !after && *before < kSortKeyLimit) {
        for (qint64 i = 0; i < n; ++i)
            keys[size_t(i)] = *before + (i + 1) * kSortKeyStep;
        return keys;
    }
    // Prepending steps down and may go below zero: before 65536, two entries get -65536 and 0.
    if (!before && after && *after > -kSortKeyLimit) {
        for (qint64 i = 0; i < n; ++i)
            keys[size_t(i)] = *after - (n - i) * kSortKeyStep;
        return keys;
    }
    // A gap wider than n holds n distinct keys, as the step is then at least 1. Between 65536 and
    // 131072 one entry gets 98304. Single inserts always made next to the same neighbour halve the
    // gap each time, so 16 fit before it is down to 1 and the code below takes over.
    if (before && after && *after - *before > n) {
        const qint64 step = (*after - *before) / (n + 1);
        for (qint64 i = 0; i < n; ++i)
            keys[size_t(i)] = *before + (i + 1) * step;
        return keys;
    }

    // No room left there: spread the whole playlist out again, leaving the gap.
    QSqlQuery &all = prepared(QStringLiteral("SELECT id FROM playlist_entries WHERE playlist_id = "
                                             "? AND id IS NOT ? ORDER BY sort_key, id"));
    all.addBindValue(playlistId);
    all.addBindValue(movingEntryId);
    if (!exec(all))
        return std::nullopt;
    QStringList ids;
    while (all.next())
        ids.append(all.value(0).toString());
    all.finish();
    QSqlQuery &renumber =
        prepared(QStringLiteral("UPDATE playlist_entries SET sort_key = ? WHERE id = ?"));
    // Entries before the position keep their slot, later ones shift by n. With A, B and one new
    // entry at position 1, A gets 65536, B gets 196608 and 131072 stays free. The index on
    // sort_key is not unique, so keys that coincide halfway through do no harm.
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const qint64 slot = i < position ? i : i + n;
        renumber.addBindValue((slot + 1) * kSortKeyStep);
        renumber.addBindValue(ids[i]);
        const bool ok = exec(renumber);
        renumber.finish();
        // Entries already renumbered are put back by the caller's rollback.
        if (!ok)
            return std::nullopt;
    }
    for (qint64 i = 0; i < n; ++i)
        keys[size_t(i)] = (position + i + 1) * kSortKeyStep;
    return keys;
}

// Adds the songs in the given order, all or none. The same song may appear more than once, since
// each entry has its own id; an unknown song breaks the foreign key and undoes the whole call.
bool Database::addEntries(const QString &playlistId, int position, const QStringList &songIds,
                          qint64 nowMs, QStringList *entryIds) {
    QStringList added;
    const bool ok = inTransaction([&] {
        const auto keys = placeEntries(playlistId, QString(), position, int(songIds.size()));
        if (!keys)
            return false;
        QSqlQuery &q = prepared(QStringLiteral("INSERT INTO playlist_entries (id, playlist_id, "
                                               "song_id, sort_key) VALUES (?, ?, ?, ?)"));
        for (qsizetype i = 0; i < songIds.size(); ++i) {
            const QString id = newEntityId();
            q.addBindValue(id);
            q.addBindValue(playlistId);
            q.addBindValue(songIds[i]);
            q.addBindValue((*keys)[size_t(i)]);
            const bool inserted = exec(q);
            q.finish();
            if (!inserted)
                return false;
            added.append(id);
        }
        return touchPlaylist(playlistId, int(songIds.size()), nowMs);
    });
    // The ids are handed over only after the commit, so on failure the caller's list is unchanged.
    if (ok && entryIds)
        *entryIds = added;
    return ok;
}

bool Database::removeEntry(const QString &playlistId, const QString &entryId, qint64 nowMs) {
    return inTransaction([&] {
        QSqlQuery &q = prepared(
            QStringLiteral("DELETE FROM playlist_entries WHERE id = ? AND playlist_id = ?"));
        q.addBindValue(entryId);
        q.addBindValue(playlistId);
        // Exactly one row must have gone. Otherwise an entry that is missing, or belongs to
        // another playlist, would still lower the song count.
        const bool removed = exec(q) && q.numRowsAffected() == 1;
        q.finish();
        return removed && touchPlaylist(playlistId, -1, nowMs);
    });
}

// Gives the entry a new key and leaves the count alone. Moving it to where it already stands still
// raises the version. If the entry is not in this playlist no row changes, and the rollback also
// undoes any renumbering.
bool Database::moveEntry(const QString &playlistId, const QString &entryId, int position,
                         qint64 nowMs) {
    return inTransaction([&] {
        const auto keys = placeEntries(playlistId, entryId, position, 1);
        if (!keys)
            return false;
        QSqlQuery &q = prepared(QStringLiteral(
            "UPDATE playlist_entries SET sort_key = ? WHERE id = ? AND playlist_id = ?"));
        q.addBindValue(keys->front());
        q.addBindValue(entryId);
        q.addBindValue(playlistId);
        const bool moved = exec(q) && q.numRowsAffected() == 1;
        q.finish();
        return moved && touchPlaylist(playlistId, 0, nowMs);
    });
}

// A missing key and a failed query both give a null string.
QString Database::meta(const QString &key) {
    QSqlQuery &q = prepared(QStringLiteral("SELECT value FROM meta WHERE key = ?"));
    q.addBindValue(key);
    QString value;
    if (exec(q) && q.next())
        value = q.value(0).toString();
    q.finish();
    return value;
}

// The key is the primary key, so an existing value is replaced.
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
