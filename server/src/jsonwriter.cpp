/*
 * Appends JSON text straight to one byte buffer, with no document tree in between. Opening a
 * container or writing a key or value first runs separate(), which decides on a comma from a stack
 * holding one flag per open container. key() sets another flag so that its value follows the colon
 * directly. Callers must pair each begin with its end and each key with one value, then collect
 * the text with take().
 */
#include "jsonwriter.h"

#include <QLocale>
#include <QString>

#include <cmath>

namespace ostrel {

// In {"a":1,"b":2} key a finds false and sets it, 1 only clears afterKey_, and key b finds true
// and writes the comma. Outside a container the stack is empty, so no comma appears.
void JsonWriter::separate() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!hasItems_.empty()) {
        if (hasItems_.back())
            out_ += ',';
        hasItems_.back() = true;
    }
}

JsonWriter &JsonWriter::beginObject() {
    separate();
    out_ += '{';
    hasItems_.push_back(false);
    return *this;
}

JsonWriter &JsonWriter::endObject() {
    hasItems_.pop_back();
    out_ += '}';
    return *this;
}

JsonWriter &JsonWriter::beginArray() {
    separate();
    out_ += '[';
    hasItems_.push_back(false);
    return *this;
}

JsonWriter &JsonWriter::endArray() {
    hasItems_.pop_back();
    out_ += ']';
    return *this;
}

JsonWriter &JsonWriter::key(QStringView name) {
    separate();
    appendString(out_, name);
    out_ += ':';
    afterKey_ = true;
    return *this;
}

JsonWriter &JsonWriter::value(QStringView text) {
    separate();
    appendString(out_, text);
    return *this;
}

JsonWriter &JsonWriter::value(qint64 number) {
    separate();
    out_ += QByteArray::number(number);
    return *this;
}

JsonWriter &JsonWriter::value(double number) {
    separate();
    // JSON has no notation for NaN or infinity.
    if (!std::isfinite(number))
        out_ += "null";
    else
        out_ += QString::number(number, 'g', QLocale::FloatingPointShortest).toLatin1();
    return *this;
}

JsonWriter &JsonWriter::value(bool flag) {
    separate();
    out_ += flag ? "true" : "false";
    return *this;
}

JsonWriter &JsonWriter::null() {
    separate();
    out_ += "null";
    return *this;
}

JsonWriter &JsonWriter::raw(const QByteArray &json) {
    separate();
    out_ += json;
    return *this;
}

void JsonWriter::appendString(QByteArray &out, QStringView text) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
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
        default:
            if (u < 0x20) {
                out += "\\u00";
                out += hex[u >> 4];
                out += hex[u & 0xf];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

QByteArray detailJson(QStringView detail) {
    return JsonWriter().beginObject().key(u"detail").value(detail).endObject().take();
}

} // namespace ostrel
