/*
 * Checks, normalises and generates short texts such as ids, e-mail addresses, colours, search
 * keys, sizes and durations. The functions keep no state and report bad input through false or an
 * empty optional, without an error text. Some belong together: newEntityId() produces what
 * isEntityId() accepts, and escapeControlCharacters() uses the same code point test as
 * containsControlCharacters().
 */
#include "validation.h"

#include <QList>
#include <QRandomGenerator>

namespace ostrel {

bool isEntityId(QStringView text) {
    if (text.size() != 32)
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f')))
            return false;
    }
    return true;
}

QString newEntityId() {
    // QRandomGenerator::system() draws from the operating system's secure source; ids
    // double as unguessable media paths.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString id;
    id.reserve(32);
    // Each 32-bit word becomes exactly 8 digits, so 0x1f gives 0000001f. Without the zero padding
    // an id could come out shorter than 32 digits and fail isEntityId().
    for (const quint32 w : words)
        id += QStringLiteral("%1").arg(w, 8, 16, QLatin1Char('0'));
    return id;
}

bool isPlausibleEmail(QStringView email) {
    if (email.size() < 3 || email.size() > 254)
        return false;
    const qsizetype at = email.indexOf(u'@');
    // A missing @ gives -1 and a leading one gives 0, so one comparison refuses both. At most 64
    // UTF-16 units may stand before the @.
    if (at <= 0 || at != email.lastIndexOf(u'@') || at > 64)
        return false;
    for (const QChar c : email) {
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return false;
    }
    const QStringView domain = email.sliced(at + 1);
    const qsizetype dot = domain.lastIndexOf(u'.');
    if (domain.isEmpty() || dot <= 0 || dot == domain.size() - 1)
        return false;
    if (domain.startsWith(u'.') || domain.contains(QStringLiteral("..")))
        return false;
    return true;
}

QString emailKey(QStringView email) {
    return email.toString().toCaseFolded();
}

std::optional<QString> normalizeHexColour(QStringView text) {
    if (text.size() != 6)
        return std::nullopt;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool hex = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
        if (!hex)
            return std::nullopt;
    }
    return text.toString().toLower();
}

QString searchKey(QStringView text) {
    // Compatibility normalisation comes first, so a full-width letter A folds to the same key as a
    // plain one. Stored text and query must both pass through here to match.
    return text.toString().normalized(QString::NormalizationForm_KC).toCaseFolded();
}

qsizetype codePointCount(QStringView text) {
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A valid surrogate pair counts once; a lone surrogate still counts as one.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        ++n;
    }
    return n;
}

namespace {
// Reads a whole number with an optional one-letter suffix in either case. For the byte size 50M
// the factor is 1048576 and the result 52428800; a bare number is multiplied by plainUnit.
std::optional<qint64> parseScaled(QStringView text, qint64 plainUnit,
                                  std::initializer_list<std::pair<char16_t, qint64>> units) {
    if (text.isEmpty() || text.size() > 20)
        return std::nullopt;
    qint64 unit = plainUnit;
    QStringView digits = text;
    const char16_t last = text.back().toLower().unicode();
    if (!(last >= '0' && last <= '9')) {
        bool known = false;
        for (const auto &[suffix, factor] : units) {
            if (suffix == last) {
                unit = factor;
                known = true;
            }
        }
        if (!known)
            return std::nullopt;
        digits.chop(1);
    }
    if (digits.isEmpty())
        return std::nullopt;
    for (const QChar c : digits) {
        // isDigit() also accepts digits of other scripts, so the second test narrows it to ASCII.
        // Signs are refused too, which keeps the number from being negative.
        if (!c.isDigit() || c.unicode() > '9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 n = digits.toLongLong(&ok);
    // Dividing the limit by the unit detects overflow before the multiplication could cause it.
    if (!ok || n > std::numeric_limits<qint64>::max() / unit)
        return std::nullopt;
    return n * unit;
}
} // namespace

std::optional<qint64> parseByteSize(QStringView text) {
    return parseScaled(text, 1, {{u'k', 1024}, {u'm', 1024 * 1024}, {u'g', 1024LL * 1024 * 1024}});
}

std::optional<qint64> parseDurationSeconds(QStringView text) {
    return parseScaled(text, 86400, {{u's', 1}, {u'm', 60}, {u'h', 3600}, {u'd', 86400}});
}

namespace {

bool isControlCodePoint(uint c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || (c >= 0x202a && c <= 0x202e) ||
           (c >= 0x2066 && c <= 0x2069);
}

} // namespace

bool containsControlCharacters(QStringView text) {
    for (const uint c : text.toUcs4()) {
        if (isControlCodePoint(c))
            return true;
    }
    return false;
}

QString escapeControlCharacters(QStringView text) {
    if (!containsControlCharacters(text))
        return text.toString();
    QString out;
    for (const uint c : text.toUcs4()) {
        if (isControlCodePoint(c))
            out += QStringLiteral("\\u{%1}").arg(uint(c), 4, 16, QLatin1Char('0'));
        else
            out += QString::fromUcs4(reinterpret_cast<const char32_t *>(&c), 1);
    }
    return out;
}

} // namespace ostrel
