#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <stdexcept>

namespace ostrel {

// A server answer (or stored text) that is not what the program can read: malformed
// bytes, text that is not JSON, a value of the wrong type. Its description is shown
// to the user as it stands.
class DataFormatError : public std::runtime_error {
public:
    explicit DataFormatError(const QString &description)
        : std::runtime_error(description.toStdString()) {}
};

// Decodes any JSON value (object, array, text, number, boolean or null).
// Throws DataFormatError for text that is not JSON.
QJsonValue parseJsonValue(const QString &text);

// Type checks that describe what was expected and what came instead.
// `what` names the value in the description, e.g. "the answer" or "\"user\"".
QJsonObject requireObject(const QJsonValue &value, const QString &what);
// The member's text; throws when it is missing or not a text.
QString requireText(const QJsonObject &object, const QString &key);
// The member's text, or `fallback` when it is missing or null; throws for other types.
QString textOr(const QJsonObject &object, const QString &key, const QString &fallback);
// The member's text, or the empty text when it is missing or null; throws for other types.
inline QString textOrEmpty(const QJsonObject &object, const QString &key) {
    return textOr(object, key, QString());
}
// The member's number rounded half away from zero, or `fallback` when it is missing or
// null; throws for other types and for numbers beyond a 64-bit integer.
qint64 wholeNumberOr(const QJsonObject &object, const QString &key, qint64 fallback);

// "a number", "an object", ... for descriptions.
QString describeJsonType(const QJsonValue &value);

} // namespace ostrel
