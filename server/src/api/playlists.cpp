/*
 * Answers the playlist requests of the REST interface: listing and creating playlists, reading,
 * renaming and deleting one, and paging, adding, moving and removing its songs. The handlers first
 * turn the bearer token into a user, then, for a single playlist, look it up under that user's id,
 * check the request against the record found and only then write to the database. The helpers
 * above them return a refusal as a value, which the handler passes on as its answer. The
 * playlist's version ties requests together: edits may name the one they saw, and song page
 * cursors carry it.
 */
#include "api.h"

#include "api/apiutil.h"
#include "cursor.h"
#include "httpparse.h"
#include "jsonwriter.h"
#include "validation.h"

#include <QJsonArray>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <variant>

namespace ostrel {

using namespace api;

namespace {

// The check is made before the insert, so an account with 999 playlists may still make one and an
// account with 1000 may not.
constexpr int kMaxPlaylistsPerAccount = 1000;
// Counts entries, not distinct songs: a song added twice takes two places.
constexpr int kMaxEntriesPerPlaylist = 10000;

using Query = QList<std::pair<QString, QString>>;

HttpResponse playlistNotFound() {
    return HttpResponse::error(404, QStringLiteral("Playlist not found."));
}

HttpResponse entryNotFound() {
    return HttpResponse::error(404, QStringLiteral("Playlist entry not found."));
}

// Edits name what they change by the order they last saw; once another device has changed
// that order, applying the edit could put songs somewhere the user never pointed at.
HttpResponse staleVersion() {
    return HttpResponse::error(
        409, QStringLiteral("The playlist was changed elsewhere. Load it again and retry."));
}

// The status depends on the database's last error, so call this straight after the call that
// failed, before anything else uses `db`.
HttpResponse notSaved(const Database &db) {
    return db.lastErrorWasFull()
               ? HttpResponse::error(507, QStringLiteral("The server cannot store the change."))
               : HttpResponse::error(500, QStringLiteral("The playlist could not be saved."));
}

// Always UTC with milliseconds, so 1500 gives "1970-01-01T00:00:01.500Z".
QString utcText(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

// Writes only the members: the caller opens and closes the object, which lets the answer to added
// songs put `entry_ids` beside them.
void writePlaylist(JsonWriter &w, const PlaylistRecord &p) {
    w.key(u"id").value(p.id);
    w.key(u"name").value(p.name);
    w.key(u"song_count").value(p.songCount);
    w.key(u"cover_url");
    // A playlist without a cover gives an explicit null, so the key is present either way.
    if (p.coverPath.isEmpty())
        w.null();
    else
        w.value(p.coverPath);
    w.key(u"created_at").value(utcText(p.createdAtMs));
    w.key(u"updated_at").value(utcText(p.updatedAtMs));
    w.key(u"version").value(p.version);
}

QByteArray playlistJson(const PlaylistRecord &p) {
    JsonWriter w;
    w.beginObject();
    writePlaylist(w, p);
    w.endObject();
    return w.take();
}

// The playlist as it is after a change, with its new version.
HttpResponse changedPlaylist(Database &db, const QString &userId, const QString &playlistId) {
    // Read again instead of patching the record the handler already holds, since that one still
    // has the version and times from before the change.
    const auto now = db.playlist(userId, playlistId);
    if (!now)
        return notSaved(db);
    return HttpResponse::json(200, playlistJson(*now));
}

// Gives the first value when a name is repeated: "limit=5&limit=9" yields 5. An empty value, as in
// "limit=", is still a value and reaches the caller's parser; only an absent name gives nothing.
std::optional<QString> queryValue(const Query &query, QLatin1String name) {
    for (const auto &[key, value] : query) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

// A JSON number that is a whole number within [min, max]; JSON has no integer type, so
// 2.0 counts and 2.5 does not.
std::optional<qint64> wholeNumber(const QJsonValue &value, qint64 min, qint64 max) {
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // The range is tested on the double, before the cast, because converting a double that does
    // not fit into qint64 is undefined. The bounds are inclusive, and they are exact as doubles as
    // long as callers stay within 2^53.
    if (!std::isfinite(d) || d != std::floor(d) || d < double(min) || d > double(max))
        return std::nullopt;
    return qint64(d);
}

// Versions are counted from 1; anything else cannot match and is a malformed request.
constexpr qint64 kMaxVersion = qint64(1) << 53;

HttpResponse badVersion() {
    return unprocessable(QStringLiteral("version must be a whole number from 1."));
}

// Nothing when the request's version is absent or current, else the answer to give.
std::optional<HttpResponse> checkVersion(const QJsonValue &given, qint64 current) {
    // A missing key reads as undefined and a literal null as null; both mean the client asks for
    // no version check, and the edit goes ahead on whatever is current.
    if (given.isUndefined() || given.isNull())
        return std::nullopt;
    // With the current version at 4, a given 4 passes, 3 is answered with 409, and 0, 2.5 or "4"
    // as a string with 422.
    const auto version = wholeNumber(given, 1, kMaxVersion);
    if (!version)
        return badVersion();
    if (*version != current)
        return staleVersion();
    return std::nullopt;
}

// The same rule for a version from the query string, which the DELETE requests use. There it is
// text, so it is parsed by hand.
std::optional<HttpResponse> checkVersion(const std::optional<QString> &given, qint64 current) {
    if (!given)
        return std::nullopt;
    // Fifteen digits fit a qint64 with room to spare, so the conversion below cannot overflow.
    bool digits = !given->isEmpty() && given->size() <= 15;
    // Checked digit by digit because toLongLong would also take a sign or surrounding spaces, as
    // in "+3".
    for (const QChar c : *given)
        digits = digits && c >= u'0' && c <= u'9';
    // Malformed text becomes 0, which shares the refusal of a literal "0", since versions start at
    // 1.
    const qint64 version = digits ? given->toLongLong() : 0;
    if (version < 1)
        return badVersion();
    if (version != current)
        return staleVersion();
    return std::nullopt;
}

// The playlist name rules are the account name's: trimmed, 1 to 100 characters, nothing
// that reorders or hides text on other devices.
std::variant<QString, HttpResponse> playlistName(const QJsonObject &body) {
    const QJsonValue value = body.value(QLatin1String("name"));
    if (!value.isString() || value.toString().trimmed().isEmpty())
        return unprocessable(QStringLiteral("Name is required."));
    // Trimmed before it is measured, so spaces around a name of exactly 100 characters do not
    // count against it. The trimmed text is also what gets stored.
    const QString name = value.toString().trimmed();
    // Counted in code points, not in QString's UTF-16 units: an emoji outside the basic plane
    // takes two units but counts as one character.
    if (codePointCount(name) > kMaxNameLength)
        return unprocessable(QStringLiteral("Name must be at most 100 characters."));
    if (containsControlCharacters(name))
        return unprocessable(QStringLiteral("Name must not contain control characters."));
    return name;
}

// `last` is the highest position allowed, which differs by caller: the song count when adding, one
// less when moving.
HttpResponse badPosition(int last) {
    return unprocessable(QStringLiteral("position must be a whole number from 0 to %1.").arg(last));
}

} // namespace

// POST creates a playlist; any other method that routing lets through gets the list.
HttpResponse Api::playlists(const HttpRequest &request) {
    auto user = authenticate(request.head);
    // `refusal` points into the local variant, so the response is moved out of it instead of
    // copied.
    if (auto *refusal = std::get_if<HttpResponse>(&user))
        return std::move(*refusal);
    const QString userId = std::get<UserRecord>(user).id;

    if (request.head.method == "POST") {
        const auto body = jsonObjectBody(request.body);
        if (!body)
            return unprocessable(QStringLiteral("The request body must be a JSON object."));
        auto name = playlistName(*body);
        if (auto *refusal = std::get_if<HttpResponse>(&name))
            return std::move(*refusal);
        // One tally serves both the limit and the creation time below.
        const Database::PlaylistTally tally = db_.playlistTally(userId);
        if (tally.count >= kMaxPlaylistsPerAccount)
            return HttpResponse::error(
                409, QStringLiteral("An account may have at most 1,000 playlists."));
        PlaylistRecord p;
        p.id = newEntityId();
        p.userId = userId;
        // Holds a name here, since the refusal alternative has already returned.
        p.name = std::get<QString>(name);
        // Listed newest first by this time: two playlists made within one millisecond would
        // otherwise come in the order of their random ids.
        p.createdAtMs = p.updatedAtMs = std::max(nowMs(), tally.newestCreatedAtMs + 1);
        // Matches the lowest version that the version checks accept.
        p.version = 1;
        if (!db_.insertPlaylist(p))
            return notSaved(db_);
        return HttpResponse::json(201, playlistJson(p));
    }

    const auto query = parseQuery(request.head.rawQuery);
    if (!query)
        return unprocessable(QStringLiteral("The query string is malformed."));
    // Stands when no limit is given; a limit that is given but malformed is refused, not replaced
    // by this.
    int limit = kDefaultPageSize;
    if (const auto text = queryValue(*query, QLatin1String("limit"))) {
        const auto parsed = parsePageLimit(*text);
        if (!parsed)
            return badPageLimit();
        limit = *parsed;
    }
    std::optional<ListCursor> after;
    if (const auto text = queryValue(*query, QLatin1String("cursor"))) {
        after = decodeCursor(*text);
        if (!after)
            return unprocessable(QStringLiteral("The cursor is not valid."));
    }
    // Asks for one record more than the page holds, to learn whether another page follows without
    // a second query. With a limit of 20, 21 records mean there is more, and 20 or fewer mean this
    // is the last page.
    std::vector<PlaylistRecord> found = db_.listPlaylists(userId, after, limit + 1);
    const bool more = int(found.size()) > limit;
    if (more)
        found.resize(size_t(limit));

    JsonWriter w;
    w.beginObject().key(u"items").beginArray();
    for (const PlaylistRecord &p : found) {
        w.beginObject();
        writePlaylist(w, p);
        w.endObject();
    }
    w.endArray().key(u"next_cursor");
    // The cursor names the last playlist kept, after the extra one was cut off, so the next page
    // begins with the one that was cut. The id goes along with the time to tell apart playlists
    // with equal times. `found` cannot be empty here, as `more` needs at least one record beyond
    // the limit.
    if (more)
        w.value(encodeCursor(ListCursor{found.back().createdAtMs, found.back().id}));
    else
        w.null();
    w.endObject();
    return HttpResponse::json(200, w.take());
}

HttpResponse Api::playlist(const HttpRequest &request, const QString &playlistId) {
    auto user = authenticate(request.head);
    if (auto *refusal = std::get_if<HttpResponse>(&user))
        return std::move(*refusal);
    // A malformed id is not looked up and gets the same 404 as an unknown one. The lookup takes
    // the user's id, while the delete and rename calls below take only the playlist's, so it must
    // come before them.
    const auto current = isEntityId(playlistId)
                             ? db_.playlist(std::get<UserRecord>(user).id, playlistId)
                             : std::nullopt;
    if (!current)
        return playlistNotFound();
    const QByteArray &method = request.head.method;
    if (method == "GET" || method == "HEAD")
        return HttpResponse::json(200, playlistJson(*current));

    // The version comes from the query string here, where the rename takes it from the body.
    if (method == "DELETE") {
        const auto query = parseQuery(request.head.rawQuery);
        if (!query)
            return unprocessable(QStringLiteral("The query string is malformed."));
        if (auto refusal =
                checkVersion(queryValue(*query, QLatin1String("version")), current->version))
            return std::move(*refusal);
        if (!db_.deletePlaylist(playlistId))
            return notSaved(db_);
        return HttpResponse::noContent();
    }

    // What remains is the rename. The version is checked before the name, so a request with both a
    // stale version and a bad name gets the 409.
    const auto body = jsonObjectBody(request.body);
    if (!body)
        return unprocessable(QStringLiteral("The request body must be a JSON object."));
    if (auto refusal = checkVersion(body->value(QLatin1String("version")), current->version))
        return std::move(*refusal);
    auto name = playlistName(*body);
    if (auto *refusal = std::get_if<HttpResponse>(&name))
        return std::move(*refusal);
    if (!db_.renamePlaylist(playlistId, std::get<QString>(name), nowMs()))
        return notSaved(db_);
    return changedPlaylist(db_, current->userId, playlistId);
}

HttpResponse Api::playlistSongs(const HttpRequest &request, const QString &playlistId) {
    auto user = authenticate(request.head);
    if (auto *refusal = std::get_if<HttpResponse>(&user))
        return std::move(*refusal);
    const QString userId = std::get<UserRecord>(user).id;
    const auto current = isEntityId(playlistId) ? db_.playlist(userId, playlistId) : std::nullopt;
    if (!current)
        return playlistNotFound();

    // Adds songs. Everything is checked before the single `addEntries` call, so a refused request
    // leaves the playlist as it was.
    if (request.head.method == "POST") {
        const auto body = jsonObjectBody(request.body);
        if (!body)
            return unprocessable(QStringLiteral("The request body must be a JSON object."));
        if (auto refusal = checkVersion(body->value(QLatin1String("version")), current->version))
            return std::move(*refusal);
        const QJsonValue ids = body->value(QLatin1String("song_ids"));
        if (!ids.isArray())
            return unprocessable(QStringLiteral("song_ids must be a list of song ids."));
        const QJsonArray array = ids.toArray();
        if (array.isEmpty())
            return unprocessable(QStringLiteral("song_ids must name at least one song."));
        QStringList songIds;
        songIds.reserve(array.size());
        // Ids already found in this request, to spare repeated lookups. Duplicates are kept: [A,
        // B, A] costs two lookups and adds three entries.
        QSet<QString> known;
        for (const QJsonValue &v : array) {
            const QString id = v.toString();
            // toString gives an empty string for a value of another type, so the type is tested as
            // well as the form of the id.
            if (!v.isString() || !isEntityId(id))
                return unprocessable(QStringLiteral("song_ids must be a list of song ids."));
            if (!known.contains(id)) {
                if (!db_.songExists(id))
                    return unprocessable(QStringLiteral("No song has the id %1.").arg(id));
                known.insert(id);
            }
            songIds.append(id);
        }
        // Without a position the songs go to the end.
        int position = current->songCount;
        const QJsonValue at = body->value(QLatin1String("position"));
        if (!at.isUndefined() && !at.isNull()) {
            // The song count itself is allowed, as it means "after the last": a playlist of 5
            // takes 0 to 5.
            const auto parsed = wholeNumber(at, 0, current->songCount);
            if (!parsed)
                return badPosition(current->songCount);
            position = int(*parsed);
        }
        // A playlist of 9,990 takes 10 more songs but not 11; the request is refused whole, never
        // cut to fit.
        if (qint64(current->songCount) + songIds.size() > kMaxEntriesPerPlaylist)
            return HttpResponse::error(409,
                                       QStringLiteral("A playlist may hold at most 10,000 songs."));
        QStringList entryIds;
        if (!db_.addEntries(playlistId, position, songIds, nowMs(), &entryIds))
            return notSaved(db_);
        const auto now = db_.playlist(userId, playlistId);
        if (!now)
            return notSaved(db_);

        // The playlist's members come from the fresh read, so the client gets the new version for
        // its next edit, together with the ids of the entries it just added.
        JsonWriter w;
        w.beginObject();
        writePlaylist(w, *now);
        w.key(u"entry_ids").beginArray();
        for (const QString &id : entryIds)
            w.value(id);
        w.endArray().endObject();
        return HttpResponse::json(201, w.take());
    }

    const auto query = parseQuery(request.head.rawQuery);
    if (!query)
        return unprocessable(QStringLiteral("The query string is malformed."));
    int limit = kDefaultPageSize;
    if (const auto text = queryValue(*query, QLatin1String("limit"))) {
        const auto parsed = parsePageLimit(*text);
        if (!parsed)
            return badPageLimit();
        limit = *parsed;
    }
    // Empty for the first page. Later pages continue after this sort key, not after a count of
    // entries.
    std::optional<qint64> afterKey;
    if (const auto text = queryValue(*query, QLatin1String("cursor"))) {
        const auto cursor = decodePlaylistCursor(*text);
        if (!cursor)
            return unprocessable(QStringLiteral("The cursor is not valid."));
        // Entries may have moved across the page boundary since the first page: continuing
        // would skip or repeat them.
        if (cursor->version != current->version)
            return HttpResponse::error(
                409, QStringLiteral("The playlist changed while it was being read. Load it "
                                    "again from the start."));
        afterKey = cursor->sortKey;
    }
    // One entry beyond the page, as in the list of playlists, shows whether another page follows.
    std::vector<PlaylistEntryRecord> entries =
        db_.playlistEntries(playlistId, userId, afterKey, limit + 1);
    const bool more = int(entries.size()) > limit;
    if (more)
        entries.resize(size_t(limit));

    JsonWriter w;
    w.beginObject().key(u"items").beginArray();
    for (const PlaylistEntryRecord &e : entries) {
        w.beginObject();
        writeSongMembers(w, e.song);
        // The song's own id is not enough to move or remove an entry, because the same song may
        // stand in the playlist more than once.
        w.key(u"entry_id").value(e.entryId);
        w.endObject();
    }
    w.endArray().key(u"next_cursor");
    // Carries the version this page was read at, which the next request compares with the version
    // current by then.
    if (more)
        w.value(encodePlaylistCursor(PlaylistCursor{current->version, entries.back().sortKey}));
    else
        w.null();
    // Sent on each page, so a client can name it in an edit based on what it has read.
    w.key(u"version").value(current->version);
    w.endObject();
    return HttpResponse::json(200, w.take());
}

// DELETE removes the entry; any other method that routing lets through moves it.
HttpResponse Api::playlistEntry(const HttpRequest &request, const QString &playlistId,
                                const QString &entryId) {
    auto user = authenticate(request.head);
    if (auto *refusal = std::get_if<HttpResponse>(&user))
        return std::move(*refusal);
    const QString userId = std::get<UserRecord>(user).id;
    const auto current = isEntityId(playlistId) ? db_.playlist(userId, playlistId) : std::nullopt;
    if (!current)
        return playlistNotFound();

    if (request.head.method == "DELETE") {
        const auto query = parseQuery(request.head.rawQuery);
        if (!query)
            return unprocessable(QStringLiteral("The query string is malformed."));
        if (auto refusal =
                checkVersion(queryValue(*query, QLatin1String("version")), current->version))
            return std::move(*refusal);
        // The entry is looked for within this playlist, so the id of an entry in another one gives
        // a 404. The version check comes first: a client with an outdated view is told to reload
        // even when the entry is already gone.
        if (!isEntityId(entryId) || !db_.entryExists(playlistId, entryId))
            return entryNotFound();
        if (!db_.removeEntry(playlistId, entryId, nowMs()))
            return notSaved(db_);
        return changedPlaylist(db_, userId, playlistId);
    }

    const auto body = jsonObjectBody(request.body);
    if (!body)
        return unprocessable(QStringLiteral("The request body must be a JSON object."));
    if (auto refusal = checkVersion(body->value(QLatin1String("version")), current->version))
        return std::move(*refusal);
    if (!isEntityId(entryId) || !db_.entryExists(playlistId, entryId))
        return entryNotFound();
    // The entry being moved is one of those counted, so the last position is one less than the
    // count: in a playlist of 5 it can go to 0 to 4, where adding would also allow 5.
    const auto position =
        wholeNumber(body->value(QLatin1String("position")), 0, current->songCount - 1);
    if (!position)
        return badPosition(current->songCount - 1);
    if (!db_.moveEntry(playlistId, entryId, int(*position), nowMs()))
        return notSaved(db_);
    return changedPlaylist(db_, userId, playlistId);
}

} // namespace ostrel
