// List and playlist cursors come back from clients; decoding must reject anything it did not make.
#include "cursor.h"
#include "validation.h"

#include <QString>

#include <cstdint>
#include <cstdlib>
#include <cstring>

// Text a decoder accepts must encode back to the very same characters, so a second spelling of one
// cursor aborts as surely as a negative time does.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const auto cursor = ostrel::decodeCursor(text)) {
        if (cursor->createdAtMs < 0 || !ostrel::isEntityId(cursor->songId) ||
            ostrel::encodeCursor(*cursor) != text)
            std::abort();
    }
    if (const auto cursor = ostrel::decodePlaylistCursor(text)) {
        if (cursor->version < 1 || ostrel::encodePlaylistCursor(*cursor) != text)
            std::abort();
    }
    // Any position the server can produce survives the round trip.
    if (size >= 24) {
        qint64 at;
        std::memcpy(&at, data, sizeof at);
        // The lowest qint64 has no positive counterpart; adding 1 before negating turns it into
        // the highest, and -1 into 0.
        at = at < 0 ? -(at + 1) : at;
        at %= 1'000'000'000'000'000LL;
        QString id;
        // Sixteen bytes become 32 hex digits; the zero padding makes byte 10 "0a", so the length
        // never varies.
        for (size_t i = 8; i < 24; ++i)
            id += QStringLiteral("%1").arg(data[i], 2, 16, QLatin1Char('0'));
        const ostrel::ListCursor original{at, id};
        if (ostrel::decodeCursor(ostrel::encodeCursor(original)) != original)
            std::abort();

        qint64 version, sortKey;
        std::memcpy(&version, data + 8, sizeof version);
        std::memcpy(&sortKey, data + 16, sizeof sortKey);
        // Versions below 1 are raised because decoded ones are held to that minimum above; sortKey
        // may be negative.
        if (version < 1)
            version = 1;
        const ostrel::PlaylistCursor place{version, sortKey};
        if (ostrel::decodePlaylistCursor(ostrel::encodePlaylistCursor(place)) != place)
            std::abort();
    }
    return 0;
}
