/*
 * Writes JSON objects with a chosen member order and reads JSON text with type checks.
 * encodeJsonObject takes the members as a list and joins them itself. On the reading side
 * parseJsonValue yields one value, requireObject narrows it to an object, and requireText and
 * textOrEmpty take members from it. Failed checks throw DataFormatError, with the type found named
 * by describeJsonType.
 */
#include "core/network/json_text.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace ostrel {

QByteArray encodeJsonObject(const JsonMembers &members) {
    // Each key and value is written by QJsonDocument inside a one-element array,
    // so that escaping stays Qt's; only the order of the members is ours.
    const auto encode = [](const QJsonValue &value) {
        // ["x"] loses its first and last character and leaves "x" with its quotes. The compact
        // form matters: the indented one would leave line breaks around the value.
        const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        return array.mid(1, array.size() - 2);
    };
    QByteArray text = "{";
    // Keys are not compared, so a key listed twice is written twice; an empty list gives {}.
    for (qsizetype i = 0; i < members.size(); ++i) {
        if (i > 0)
            text += ',';
        text += encode(members.at(i).first);
        text += ':';
        text += encode(members.at(i).second);
    }
    text += '}';
    return text;
}

QJsonValue parseJsonValue(const QString &text) {
    // QJsonDocument reads only objects and arrays at the top; a one-element array
    // around the text admits every JSON value.
    const QByteArray wrapped = '[' + text.toUtf8() + ']';
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(wrapped, &error);
    // The offset counts bytes of the wrapped text; taking one off undoes the added bracket, and
    // qMax keeps the result from going below 0.
    if (error.error != QJsonParseError::NoError)
        throw DataFormatError(QStringLiteral("Invalid JSON (%1 at offset %2)")
                                  .arg(error.errorString())
                                  .arg(qMax(0, error.offset - 1)));
    const QJsonArray array = document.array();
    // Blank text arrives here as [] and true,false as a two-element array; neither is a parse
    // error.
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
    // An absent key reads as Undefined, which fails this test too and is described as missing.
    if (!value.isString())
        throw DataFormatError(QStringLiteral("Expected \"%1\" to be a text, got %2")
                                  .arg(key, describeJsonType(value)));
    return value.toString();
}

QString textOrEmpty(const QJsonObject &object, const QString &key) {
    const QJsonValue value = object.value(key);
    // Only missing and null count as empty; a number or a boolean throws below instead of being
    // converted.
    if (value.isUndefined() || value.isNull())
        return QString();
    if (!value.isString())
        throw DataFormatError(QStringLiteral("Expected \"%1\" to be a text, got %2")
                                  .arg(key, describeJsonType(value)));
    return value.toString();
}

} // namespace ostrel
