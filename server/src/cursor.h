#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace ostrel {

// Position in the newest-first song order: the last song a page ended on.
struct ListCursor {
    qint64 createdAtMs = 0;
    QString songId;

    friend bool operator==(const ListCursor &, const ListCursor &) = default;
};

// The cursor is opaque to clients; it is versioned so its form can change without
// misreading cursors that clients still hold.
QString encodeCursor(const ListCursor &cursor);
std::optional<ListCursor> decodeCursor(QStringView text);

// Position in one playlist's order: the sort key of the last entry a page ended on, and
// the playlist's version when the first page was read. Entries move between reads, so a
// cursor only continues the version it was made for.
struct PlaylistCursor {
    qint64 version = 0;
    qint64 sortKey = 0;

    friend bool operator==(const PlaylistCursor &, const PlaylistCursor &) = default;
};

QString encodePlaylistCursor(const PlaylistCursor &cursor);
std::optional<PlaylistCursor> decodePlaylistCursor(QStringView text);

} // namespace ostrel
