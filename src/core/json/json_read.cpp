/*
 * Parses JSON text into Qt values and checks the types of what comes out. parseJsonValue yields
 * one value, requireObject turns it into an object, and the readers after it take single members
 * by key. A failed check throws DataFormatError, and a wrong type is put into words by
 * describeJsonType. The functions keep no state between calls.
 */
#include "core/json/json_read.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace ostrel {

QJsonValue parseJsonValue(const QString &text) {
    // JSON allows no raw control character inside a text, and none but blanks between
    // values; Qt lets NUL and some others through.
    bool inText = false;
    // Set for the one character after a backslash inside a text: in "a\"b" the inner quote must
    // not end the text, or the rest would be judged by the wrong rule.
    bool escaped = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // Comes before the escape handling, so a backslash does not shelter a raw line break after
        // it.
        if (c == 0 || (inText && c < 0x20))
            throw DataFormatError(
                QStringLiteral("Invalid JSON (control character at offset %1)").arg(i));
        if (escaped)
            escaped = false;
        else if (inText && c == u'\\')
            escaped = true;
        else if (c == u'"')
            inText = !inText;
    }
    // QJsonDocument reads only objects and arrays at the top; a one-element array
    // around the text admits every JSON value.
    const QByteArray wrapped = '[' + text.toUtf8() + ']';
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(wrapped, &error);
    // This offset counts UTF-8 bytes of the wrapped text, so one is taken off for the added
    // bracket; the offset in the loop above counts UTF-16 units.
    if (error.error != QJsonParseError::NoError)
        throw DataFormatError(QStringLiteral("Invalid JSON (%1 at offset %2)")
                                  .arg(error.errorString())
                                  .arg(qMax(0, error.offset - 1)));
    const QJsonArray array = document.array();
    // Wrapping turns blank text into [] and 1,2 into [1,2], both valid arrays, so the count
    // decides.
    if (array.size() != 1)
        throw DataFormatError(array.isEmpty()
                                  ? QStringLiteral("Invalid JSON (empty text)")
                                  : QStringLiteral("Invalid JSON (more than one value)"));
    return array.first();
}

QString describeJsonType(const QJsonValue &value) {
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a boolean");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a text");
    case QJsonValue::Array:
        return QStringLiteral("a list");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    // QJsonObject::value gives Undefined for an absent key, so such a message ends in "got
    // missing".
    case QJsonValue::Undefined:
        return QStringLiteral("missing");
    }
    return QStringLiteral("unknown");
}

QJsonObject requireObject(const QJsonValue &value, const QString &what) {
    if (!value.isObject())
        throw DataFormatError(QStringLiteral("Expected %1 to be an object, got %2")
                                  .arg(what, describeJsonType(value)));
    return value.toObject();
}

QString requireText(const QJsonObject &object, const QString &key) {
    const QJsonValue value = object.value(key);
    if (!value.isString())
        throw DataFormatError(QStringLiteral("Expected \"%1\" to be a text, got %2")
                                  .arg(key, describeJsonType(value)));
    return value.toString();
}

QString textOr(const QJsonObject &object, const QString &key, const QString &fallback) {
    const QJsonValue value = object.value(key);
    // An empty text is still a text and is returned as it is, not replaced by the fallback.
    if (value.isUndefined() || value.isNull())
        return fallback;
    if (!value.isString())
        throw DataFormatError(QStringLiteral("Expected \"%1\" to be a text, got %2")
                                  .arg(key, describeJsonType(value)));
    return value.toString();
}

qint64 wholeNumberOr(const QJsonObject &object, const QString &key, qint64 fallback) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return fallback;
    if (!value.isDouble())
        throw DataFormatError(QStringLiteral("Expected \"%1\" to be a number, got %2")
                                  .arg(key, describeJsonType(value)));
    // 2.5 becomes 3 and -2.5 becomes -3. The negated comparison below also refuses NaN; the bound
    // lies just under 2^63, about 9.223e18, past which the cast to qint64 would be undefined.
    const double number = std::round(value.toDouble());
    // Beyond what a 64-bit count holds, the value means nothing.
    if (!(std::fabs(number) < 9.2e18))
        throw DataFormatError(QStringLiteral("\"%1\" is out of range").arg(key));
    return qint64(number);
}

} // namespace ostrel
