/*
 * Builds playlists and pages from the server's JSON. Both page readers take their list through
 * itemsOf and their cursor through cursorOf, and one malformed item throws, so a caller gets a
 * whole page or none. The copying methods change a single field and keep the version of the
 * original.
 */
#include "features/playlists/model/playlist_model.h"

#include "core/json/json_read.h"
#include "core/network/server_origin.h"

#include <QJsonArray>

namespace ostrel {

namespace {

// Missing or unreadable text gives a null date instead of an error. A valid instant is converted
// to local time: 12:00Z becomes 14:00 at UTC+2.
QDateTime instantOr(const QJsonObject &map, const QString &key) {
    const QDateTime read = QDateTime::fromString(textOrEmpty(map, key), Qt::ISODateWithMs);
    return read.isValid() ? read.toLocalTime() : QDateTime();
}

std::optional<QString> cursorOf(const QJsonObject &map) {
    // Absent and null both mean that no page follows; another type throws, so a malformed cursor
    // is not mistaken for the last page.
    const QJsonValue cursor = map.value(QLatin1String("next_cursor"));
    if (cursor.isString())
        return cursor.toString();
    if (!cursor.isUndefined() && !cursor.isNull())
        throw DataFormatError(QStringLiteral("The page member \"next_cursor\" must be a text."));
    return std::nullopt;
}

QJsonArray itemsOf(const QJsonObject &map) {
    const QJsonValue items = map.value(QLatin1String("items"));
    // A missing list is an error too, so a malformed answer cannot pass for an empty page; an
    // empty list is accepted.
    if (!items.isArray())
        throw DataFormatError(QStringLiteral("The page member \"items\" must be a list."));
    return items.toArray();
}

} // namespace

PlaylistModel PlaylistModel::fromMap(const QJsonObject &map, const QString &baseUrl) {
    PlaylistModel playlist;
    playlist.m_id = requireText(map, QStringLiteral("id"));
    playlist.m_name = requireText(map, QStringLiteral("name"));
    // Narrowed to int to fit the field, while the version below keeps its 64 bits.
    playlist.m_songCount = int(wholeNumberOr(map, QStringLiteral("song_count"), 0));
    playlist.m_coverUrl = urlOnOrigin(baseUrl, textOrEmpty(map, QStringLiteral("cover_url")));
    playlist.m_createdAt = instantOr(map, QStringLiteral("created_at"));
    playlist.m_updatedAt = instantOr(map, QStringLiteral("updated_at"));
    playlist.m_version = wholeNumberOr(map, QStringLiteral("version"), 0);
    return playlist;
}

QString PlaylistModel::countText(int songCount) {
    // Zero takes the plural: "0 songs".
    return songCount == 1 ? QStringLiteral("1 song") : QStringLiteral("%1 songs").arg(songCount);
}

PlaylistModel PlaylistModel::withName(const QString &name) const {
    PlaylistModel copy = *this;
    copy.m_name = name;
    return copy;
}

PlaylistModel PlaylistModel::withSongCount(int songCount) const {
    PlaylistModel copy = *this;
    copy.m_songCount = songCount;
    return copy;
}

PlaylistPage PlaylistPage::fromMap(const QJsonObject &map, const QString &baseUrl) {
    PlaylistPage page;
    for (const QJsonValue &item : itemsOf(map)) {
        if (!item.isObject())
            throw DataFormatError(QStringLiteral("Each playlist of a page must be an object."));
        page.items.append(PlaylistModel::fromMap(item.toObject(), baseUrl));
    }
    page.nextCursor = cursorOf(map);
    return page;
}

PlaylistSongsPage PlaylistSongsPage::fromMap(const QJsonObject &map, const QString &baseUrl) {
    PlaylistSongsPage page;
    for (const QJsonValue &item : itemsOf(map)) {
        if (!item.isObject())
            throw DataFormatError(QStringLiteral("Each song of a page must be an object."));
        const QJsonObject object = item.toObject();
        // The entry id sits in the same object as the song's own members, so the whole item is
        // handed to SongModel::fromMap.
        page.items.append(PlaylistEntry{requireText(object, QStringLiteral("entry_id")),
                                        SongModel::fromMap(object, baseUrl)});
    }
    page.nextCursor = cursorOf(map);
    page.version = wholeNumberOr(map, QStringLiteral("version"), 0);
    return page;
}

} // namespace ostrel
