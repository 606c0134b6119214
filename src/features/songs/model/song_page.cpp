/*
 * Builds a page by handing each kept item to SongModel::fromMap; a single unreadable song among
 * them throws and costs the whole page.
 */
#include "features/songs/model/song_page.h"

#include <QJsonArray>

namespace ostrel {

SongPage SongPage::fromMap(const QJsonObject &map, const QString &baseUrl, qsizetype maxItems) {
    const QJsonValue items = map.value(QLatin1String("items"));
    if (!items.isArray())
        throw DataFormatError(QStringLiteral("The page member \"items\" must be a list."));
    SongPage page;
    const QJsonArray array = items.toArray();
    // With a limit of 20, a list of 25 keeps 20, and a malformed entry after those goes unnoticed.
    const qsizetype kept = maxItems < 0 ? array.size() : qMin(array.size(), maxItems);
    page.items.reserve(kept);
    for (qsizetype i = 0; i < kept; ++i) {
        const QJsonValue item = array.at(i);
        if (!item.isObject())
            throw DataFormatError(QStringLiteral("Each song of a page must be an object."));
        page.items.append(SongModel::fromMap(item.toObject(), baseUrl));
    }
    const QJsonValue cursor = map.value(QLatin1String("next_cursor"));
    // An empty text still counts as a cursor; only null or a missing member leaves it absent.
    if (cursor.isString())
        page.nextCursor = cursor.toString();
    else if (!cursor.isUndefined() && !cursor.isNull())
        throw DataFormatError(QStringLiteral("The page member \"next_cursor\" must be a text."));
    return page;
}

} // namespace ostrel
