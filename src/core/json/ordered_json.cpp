/*
 * Keeps key and value pairs in a list and writes them, or a single CBOR value, as compact JSON
 * text. toJson and toCompactJson share append, which recurses into arrays and maps and hands texts
 * to appendString and reals to appendReal. insert keeps the keys unique, and the lookups rely on
 * that by stopping at the first match. Lookups and inserts scan the list, so their cost grows with
 * the number of members.
 */
#include "core/json/ordered_json.h"

#include <QCborArray>
#include <QCborMap>
#include <QLocale>

#include <cmath>

namespace ostrel {

namespace {

void appendString(QByteArray &out, const QString &text) {
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        // Plain char may be signed: the UTF-8 byte 0xC3 would then be negative and pass the < 0x20
        // test below.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out += "0123456789abcdef"[byte >> 4];
                out += "0123456789abcdef"[byte & 0xf];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void appendReal(QByteArray &out, double real) {
    // JSON has no form for infinity or NaN.
    if (!std::isfinite(real)) {
        out += "null";
        return;
    }
    QByteArray text = QByteArray::number(real, 'g', QLocale::FloatingPointShortest);
    // 1.0 is formatted as 1 and gets .0 added; 1e+22 already has an exponent, and .0 after it
    // would be invalid JSON.
    if (!text.contains('.') && !text.contains('e'))
        text += ".0";
    out += text;
}

void append(QByteArray &out, const QCborValue &value) {
    if (value.isInteger()) {
        out += QByteArray::number(value.toInteger());
    } else if (value.isDouble()) {
        appendReal(out, value.toDouble());
    } else if (value.isBool()) {
        out += value.toBool() ? "true" : "false";
    } else if (value.isString()) {
        appendString(out, value.toString());
    } else if (value.isArray()) {
        out += '[';
        bool first = true;
        for (const QCborValue &element : value.toArray()) {
            if (!first)
                out += ',';
            first = false;
            append(out, element);
        }
        out += ']';
    } else if (value.isMap()) {
        out += '{';
        bool first = true;
        for (const auto &[key, member] : value.toMap()) {
            if (!first)
                out += ',';
            first = false;
            appendString(out, key.toString());
            out += ':';
            append(out, member);
        }
        out += '}';
    } else {
        // Null, undefined and the kinds not handled above, byte strings for example, are written
        // as null.
        out += "null";
    }
}

} // namespace

void OrderedJsonObject::insert(const QString &key, const QCborValue &value) {
    for (Entry &entry : m_entries) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    m_entries.append({key, value});
}

bool OrderedJsonObject::contains(const QString &key) const {
    for (const Entry &entry : m_entries)
        if (entry.first == key)
            return true;
    return false;
}

QCborValue OrderedJsonObject::value(const QString &key) const {
    for (const Entry &entry : m_entries)
        if (entry.first == key)
            return entry.second;
    // Undefined tells an absent key from a stored null.
    return QCborValue(QCborValue::Undefined);
}

QStringList OrderedJsonObject::keys() const {
    QStringList result;
    result.reserve(m_entries.size());
    for (const Entry &entry : m_entries)
        result << entry.first;
    return result;
}

QJsonObject OrderedJsonObject::toObject() const {
    QJsonObject object;
    for (const Entry &entry : m_entries)
        object.insert(entry.first, entry.second.toJsonValue());
    return object;
}

QCborMap OrderedJsonObject::toCborMap() const {
    QCborMap map;
    // No member overwrites another here, since the keys in m_entries are unique.
    for (const Entry &entry : m_entries)
        map.insert(entry.first, entry.second);
    return map;
}

QByteArray OrderedJsonObject::toJson() const {
    QByteArray out;
    // A guess of 64 bytes a member to save regrowth, not a limit: the array still grows for longer
    // output.
    out.reserve(64 * m_entries.size());
    out += '{';
    bool first = true;
    for (const Entry &entry : m_entries) {
        if (!first)
            out += ',';
        first = false;
        appendString(out, entry.first);
        out += ':';
        append(out, entry.second);
    }
    out += '}';
    return out;
}

QByteArray toCompactJson(const QCborValue &value) {
    QByteArray out;
    append(out, value);
    return out;
}

} // namespace ostrel
