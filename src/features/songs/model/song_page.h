#pragma once

#include "features/songs/model/song_model.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace ostrel {

// One page of the song list and the cursor of the page after it.
struct SongPage {
    QList<SongModel> items;
    // Absent on the last page.
    std::optional<QString> nextCursor;

    // Reads the list body; "items" must be a list of song objects and
    // "next_cursor" a text, null or missing. Throws DataFormatError otherwise.
    // Songs past the first `maxItems` (when not negative) are dropped unread: a page
    // never holds more than was asked for.
    static SongPage fromMap(const QJsonObject &map,
                            const QString &baseUrl = ServerConstats::serverUrl(),
                            qsizetype maxItems = -1);
};

} // namespace ostrel
