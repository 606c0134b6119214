/*
 * Turns song records into JSON and answers two kinds of request: paging through the songs and
 * setting or clearing a favourite. Both handlers authenticate first and pass a refusal back
 * unchanged. The list handler reduces the query string to a SongListQuery, asks the database for
 * one page and closes the reply with a cursor for the next. List entries and single songs go
 * through the same member writer, so a client sees one shape for both.
 */
#include "api.h"

#include "api/apiutil.h"
#include "cursor.h"
#include "jsonwriter.h"
#include "validation.h"

namespace ostrel {

using namespace api;

namespace {

constexpr int kMaxQueryLength = 200;

} // namespace

QByteArray Api::songJson(const SongRecord &song) {
    JsonWriter w;
    w.beginObject();
    writeSongMembers(w, song);
    w.endObject();
    return w.take();
}

// The caller must have opened the object and closes it afterwards, so it can add members of its
// own. Absent values are written as null, which keeps the set of keys the same for every song.
void Api::writeSongMembers(JsonWriter &w, const SongRecord &song) {
    w.key(u"id").value(song.id);
    w.key(u"song_url").value(song.songPath);
    w.key(u"thumbnail_url").value(song.thumbnailPath);
    w.key(u"artist").value(song.artist);
    w.key(u"song_name").value(song.songName);
    w.key(u"hex_code").value(song.hexCode);
    w.key(u"created_at")
        .value(
            QDateTime::fromMSecsSinceEpoch(song.createdAtMs, Qt::UTC).toString(Qt::ISODateWithMs));
    w.key(u"waveform");
    // The waveform is stored as finished JSON and goes in unquoted. Writing empty bytes raw would
    // leave the key without a value and break the document.
    if (song.waveformJson.isEmpty())
        w.null();
    else
        w.raw(song.waveformJson);
    w.key(u"is_favorite").value(song.isFavorite);
    const auto optionalReal = [&w](const char16_t *key, std::optional<double> value) {
        w.key(key);
        if (value)
            w.value(*value);
        else
            w.null();
    };
    optionalReal(u"loudness", song.loudness);
    optionalReal(u"peak", song.peak);
}

HttpResponse Api::listSongs(const HttpRequest &request) {
    auto user = authenticate(request.head);
    if (auto *refusal = std::get_if<HttpResponse>(&user))
        return std::move(*refusal);
    const auto items = parseQuery(request.head.rawQuery);
    if (!items)
        return unprocessable(QStringLiteral("The query string is malformed."));
    std::optional<QString> limitText, q, favorites, cursorText;
    // The first occurrence of a name wins: limit=5&limit=9 gives "5". Unknown names are ignored.
    for (const auto &[name, value] : *items) {
        auto take = [&](QLatin1String key, std::optional<QString> &slot) {
            if (name == key && !slot)
                slot = value;
        };
        take(QLatin1String("limit"), limitText);
        take(QLatin1String("q"), q);
        take(QLatin1String("favorites"), favorites);
        take(QLatin1String("cursor"), cursorText);
    }

    SongListQuery query;
    query.userId = std::get<UserRecord>(user).id;
    query.limit = kDefaultPageSize;
    if (limitText) {
        const auto limit = parsePageLimit(*limitText);
        if (!limit)
            return badPageLimit();
        query.limit = *limit;
    }
    if (q) {
        const QString trimmed = q->trimmed();
        // Counted after trimming and in code points, so a character outside the basic plane counts
        // once although it takes two UTF-16 units.
        if (codePointCount(trimmed) > kMaxQueryLength)
            return unprocessable(QStringLiteral("q must be at most 200 characters."));
        query.searchKey = searchKey(trimmed);
    }
    if (favorites) {
        if (*favorites == QLatin1String("true"))
            query.favoritesOnly = true;
        else if (*favorites != QLatin1String("false"))
            return unprocessable(QStringLiteral("favorites must be true or false."));
    }
    if (cursorText) {
        query.after = decodeCursor(*cursorText);
        if (!query.after)
            return unprocessable(QStringLiteral("The cursor is not valid."));
    }

    const int pageSize = query.limit;
    query.limit = pageSize + 1; // one more tells whether a next page exists
    std::vector<SongRecord> songs = db_.listSongs(query);
    // With a page size of 20, 21 rows are requested: 21 back means more follow and the last is
    // dropped, 20 or fewer means this is the end.
    const bool more = int(songs.size()) > pageSize;
    if (more)
        songs.resize(size_t(pageSize));

    JsonWriter w;
    w.beginObject().key(u"items").beginArray();
    for (const SongRecord &s : songs)
        w.raw(songJson(s));
    w.endArray().key(u"next_cursor");
    // Taken after the resize, so the cursor names the last song the client received, not the
    // dropped one, which is left for the next page.
    if (more)
        w.value(encodeCursor(ListCursor{songs.back().createdAtMs, songs.back().id}));
    else
        w.null();
    w.endObject();
    return HttpResponse::json(200, w.take());
}

HttpResponse Api::favorite(const HttpRequest &request, const QString &songId) {
    auto user = authenticate(request.head);
    if (auto *refusal = std::get_if<HttpResponse>(&user))
        return std::move(*refusal);
    // The format test comes first, so a malformed id never reaches the database and gets the same
    // 404 as an unknown one.
    if (!isEntityId(songId) || !db_.songExists(songId))
        return HttpResponse::error(404, QStringLiteral("Song not found."));
    // PUT sets the mark; any other method that arrives here clears it.
    const bool mark = request.head.method == "PUT";
    if (!db_.setFavorite(std::get<UserRecord>(user).id, songId, mark, nowMs()))
        return HttpResponse::error(500, QStringLiteral("The favourite could not be saved."));
    return HttpResponse::noContent();
}

} // namespace ostrel
