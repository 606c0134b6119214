/*
 * Turns page positions into short text tokens and back. Encoding joins a version prefix, a number,
 * a dot and a second field, then wraps the bytes in base64url; decoding undoes this with a check
 * at each step. Both kinds of cursor share the wrapping, and their different prefixes keep one
 * kind from being read as the other. Input that fails a check gives nullopt, not a partly filled
 * position.
 */
#include "cursor.h"

#include "validation.h"

#include <QByteArray>

namespace ostrel {

namespace {
constexpr QByteArrayView kPrefix = "v1.";
constexpr qsizetype kMaxCursorLength = 128;
// Fifteen digits stay well below the 64-bit limit, so a time of permitted length cannot overflow.
constexpr qsizetype kMaxTimeDigits = 15;
constexpr QByteArrayView kPlaylistPrefix = "p1.";
// The largest 64-bit value has nineteen digits. Some nineteen-digit numbers are still too large,
// and toLongLong reports those.
constexpr qsizetype kMaxNumberDigits = 19;

// Base64url without padding, and nothing else.
std::optional<QByteArray> decodeOpaque(QStringView text) {
    if (text.isEmpty() || text.size() > kMaxCursorLength)
        return std::nullopt;
    // Checked before toLatin1, which cannot represent every character. Refusing '=' here also
    // rules out a padded spelling of the same bytes.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
                        (u >= '0' && u <= '9') || u == '-' || u == '_';
        if (!ok)
            return std::nullopt;
    }
    const auto decoded = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

// Padding is left off because decodeOpaque refuses '='.
QString encodeOpaque(const QByteArray &plain) {
    return QString::fromLatin1(
        plain.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// An optional minus and decimal digits that fit in 64 bits.
std::optional<qint64> parseSigned(QByteArrayView text) {
    const QByteArrayView digits = text.startsWith('-') ? text.sliced(1) : text;
    if (digits.isEmpty() || digits.size() > kMaxNumberDigits)
        return std::nullopt;
    // toLongLong alone is more lenient and would take a leading plus, for example. A second minus,
    // as in "--5", also stops here.
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return n;
}
} // namespace

QString encodeCursor(const ListCursor &cursor) {
    // A time of 1700 gives "v1.1700." followed by the song id, before the base64 step.
    return encodeOpaque(kPrefix.toByteArray() + QByteArray::number(cursor.createdAtMs) + '.' +
                        cursor.songId.toLatin1());
}

std::optional<ListCursor> decodeCursor(QStringView text) {
    const auto decoded = decodeOpaque(text);
    if (!decoded)
        return std::nullopt;
    const QByteArray &plain = *decoded;
    if (!plain.startsWith(kPrefix))
        return std::nullopt;

    const QByteArrayView rest = QByteArrayView(plain).sliced(kPrefix.size());
    const qsizetype dot = rest.indexOf('.');
    // Covers both a missing dot, where indexOf gives -1, and an empty number, where the dot comes
    // first.
    if (dot <= 0 || dot > kMaxTimeDigits)
        return std::nullopt;
    const QByteArrayView digits = rest.first(dot);
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 createdAtMs = digits.toLongLong(&ok);
    if (!ok)
        return std::nullopt;

    const QString id = QString::fromLatin1(rest.sliced(dot + 1));
    if (!isEntityId(id))
        return std::nullopt;
    // Re-encoding must give the same text, so one position has exactly one cursor.
    ListCursor cursor{createdAtMs, id};
    // Leading zeros are one case this catches: "v1.007." reads as 7 and would be written back as
    // "v1.7.".
    if (encodeCursor(cursor) != text)
        return std::nullopt;
    return cursor;
}

QString encodePlaylistCursor(const PlaylistCursor &cursor) {
    return encodeOpaque(kPlaylistPrefix.toByteArray() + QByteArray::number(cursor.version) + '.' +
                        QByteArray::number(cursor.sortKey));
}

std::optional<PlaylistCursor> decodePlaylistCursor(QStringView text) {
    const auto plain = decodeOpaque(text);
    if (!plain || !plain->startsWith(kPlaylistPrefix))
        return std::nullopt;
    const QByteArrayView rest = QByteArrayView(*plain).sliced(kPlaylistPrefix.size());
    const qsizetype dot = rest.indexOf('.');
    if (dot <= 0)
        return std::nullopt;
    // Sort keys may be negative, because placeEntries counts downwards from the first key when it
    // inserts at the front. A negative version also parses, and is refused by the check below.
    const auto version = parseSigned(rest.first(dot));
    const auto sortKey = parseSigned(rest.sliced(dot + 1));
    if (!version || !sortKey || *version < 1)
        return std::nullopt;
    // Re-encoding must give the same text, so one position has exactly one cursor.
    const PlaylistCursor cursor{*version, *sortKey};
    // A sort key written as "-0" is refused here, since it reads as 0 and is written back without
    // the minus.
    if (encodePlaylistCursor(cursor) != text)
        return std::nullopt;
    return cursor;
}

} // namespace ostrel
