#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace ostrel {

// Ids of users and songs, and the stem of stored file names: 32 lowercase hex digits.
bool isEntityId(QStringView text);
QString newEntityId();

bool isPlausibleEmail(QStringView email);
// Accounts are unique by e-mail regardless of case.
QString emailKey(QStringView email);

// Six hex digits in either case, nothing else; returns them in lowercase.
std::optional<QString> normalizeHexColour(QStringView text);

// Case-insensitive substring search key for any script.
QString searchKey(QStringView text);

// Counts user-perceived length in code points, so names in any script get the same limit.
qsizetype codePointCount(QStringView text);

// C0 and C1 controls, DEL, and the bidi embeddings, overrides and isolates that reorder
// what other devices and terminals show.
bool containsControlCharacters(QStringView text);
// The text with those characters written as \u{XXXX}, for log lines.
QString escapeControlCharacters(QStringView text);

// "50M", "512K", "1G" or a plain byte count.
std::optional<qint64> parseByteSize(QStringView text);
// "30d", "12h", "45m", "90s"; a plain number counts days.
std::optional<qint64> parseDurationSeconds(QStringView text);

} // namespace ostrel
