#include "features/remote/model/remote_protocol.h"

#include <QJsonDocument>

#include <algorithm>
#include <array>

namespace ostrel {

namespace RemoteCommandData {

QJsonObject play(const QJsonObject &song, const QJsonArray &queue,
                 std::optional<qint64> positionMs) {
    QJsonObject data{{QStringLiteral("song"), song}, {QStringLiteral("queue"), queue}};
    if (positionMs)
        data.insert(QStringLiteral("position_ms"), *positionMs);
    return data;
}

QJsonObject seek(qint64 positionMs) {
    return {{QStringLiteral("position_ms"), positionMs}};
}

QJsonObject shuffle(bool value) {
    return {{QStringLiteral("value"), value}};
}

QJsonObject repeat(const QString &value) {
    return {{QStringLiteral("value"), value}};
}

QJsonObject volume(double value) {
    return {{QStringLiteral("value"), value}};
}

} // namespace RemoteCommandData

qint64 wholeMilliseconds(std::chrono::microseconds duration) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

QJsonObject remotePingMessage() {
    return {{QStringLiteral("type"), QStringLiteral("ping")}};
}

QJsonObject remoteCommandMessage(const QString &to, const QString &action,
                                 const std::optional<QJsonObject> &data) {
    QJsonObject message{{QStringLiteral("type"), QStringLiteral("command")},
                        {QStringLiteral("to"), to},
                        {QStringLiteral("action"), action}};
    if (data)
        message.insert(QStringLiteral("data"), *data);
    return message;
}

QJsonObject remoteStateMessage(const QJsonObject &data) {
    return {{QStringLiteral("type"), QStringLiteral("state")}, {QStringLiteral("data"), data}};
}

namespace {

// One order serves every object of the protocol: the key sets of messages, command
// data, the state payload, devices and songs either do not meet or agree on it.
constexpr std::array kKeyOrder{
    "type",     "from",       "to",          "action",        "device",  "devices",
    "data",     "id",         "name",        "platform",      "song",    "queue",
    "playing",  "loading",    "position_ms", "duration_ms",   "shuffle", "repeat",
    "volume",   "value",      "song_url",    "thumbnail_url", "artist",  "song_name",
    "hex_code", "created_at", "waveform",    "is_favorite",
};

int rankOf(const QString &key) {
    for (size_t i = 0; i < kKeyOrder.size(); ++i) {
        if (key == QLatin1String(kKeyOrder[i]))
            return int(i);
    }
    return int(kKeyOrder.size());
}

void writeValue(QByteArray &out, const QJsonValue &value);

// Qt's own writer escapes strings and formats numbers; a one-element array takes the scalar.
void writeScalar(QByteArray &out, const QJsonValue &value) {
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    out.append(wrapped.mid(1, wrapped.size() - 2));
}

void writeObject(QByteArray &out, const QJsonObject &object) {
    QStringList keys = object.keys();
    std::stable_sort(keys.begin(), keys.end(),
                     [](const QString &a, const QString &b) { return rankOf(a) < rankOf(b); });
    out.append('{');
    bool first = true;
    for (const QString &key : keys) {
        if (!first)
            out.append(',');
        first = false;
        writeScalar(out, QJsonValue(key));
        out.append(':');
        writeValue(out, object.value(key));
    }
    out.append('}');
}

void writeValue(QByteArray &out, const QJsonValue &value) {
    if (value.isObject()) {
        writeObject(out, value.toObject());
    } else if (value.isArray()) {
        out.append('[');
        bool first = true;
        for (const QJsonValue &element : value.toArray()) {
            if (!first)
                out.append(',');
            first = false;
            writeValue(out, element);
        }
        out.append(']');
    } else {
        writeScalar(out, value);
    }
}

} // namespace

QByteArray encodeRemoteMessage(const QJsonObject &message) {
    QByteArray out;
    writeObject(out, message);
    return out;
}

} // namespace ostrel
