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

} // namespace ostrel
