#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <stdexcept>
#include <utility>

namespace ostrel {

// A server answer (or stored text) that is not what the program can read: malformed
// bytes, text that is not JSON, a value of the wrong type. Its description is shown
// to the user as it stands.
class DataFormatError : public std::runtime_error {
public:
    explicit DataFormatError(const QString &description)
        : std::runtime_error(description.toStdString()) {}
};

// Members of a JSON object in the order they are written.
using JsonMembers = QList<std::pair<QString, QJsonValue>>;

// A JSON object's text with its members in the given order (QJsonObject sorts them).
QByteArray encodeJsonObject(const JsonMembers &members);

// Decodes any JSON value (object, array, text, number, boolean or null).
// Throws DataFormatError for text that is not JSON.
QJsonValue parseJsonValue(const QString &text);

// Type checks that describe what was expected and what came instead.
// `what` names the value in the description, e.g. "the answer" or "\"user\"".
QJsonObject requireObject(const QJsonValue &value, const QString &what);
// The member's text; throws when it is missing or not a text.
QString requireText(const QJsonObject &object, const QString &key);
// The member's text, or the empty text when it is missing or null; throws for other types.
QString textOrEmpty(const QJsonObject &object, const QString &key);

// "a number", "an object", ... for descriptions.
QString describeJsonType(const QJsonValue &value);

} // namespace ostrel
