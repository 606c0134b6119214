#include "features/remote/model/remote_protocol.h"

#include "features/songs/model/ordered_json_object.h"

#include <QCborValue>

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

void writeValue(QByteArray &out, const QJsonValue &value, bool real);

// Members that are real numbers whatever their value: a peer that reads them as reals must
// never meet an integer there, yet QJsonValue keeps 1.0 as the integer 1. So the writer
// gives them their fraction (1.0, not 1): the state's "volume", a song's "waveform"
// samples, and the "value" of a "volume" command.
bool isRealMember(const QString &key, bool valueIsReal) {
    return key == QLatin1String("volume") || key == QLatin1String("waveform") ||
           (valueIsReal && key == QLatin1String("value"));
}

void writeScalar(QByteArray &out, const QJsonValue &value, bool real) {
    out.append(toCompactJson(real && value.isDouble() ? QCborValue(value.toDouble())
                                                      : QCborValue::fromJsonValue(value)));
}

void writeObject(QByteArray &out, const QJsonObject &object, bool valueIsReal = false) {
    QStringList keys = object.keys();
    std::stable_sort(keys.begin(), keys.end(),
                     [](const QString &a, const QString &b) { return rankOf(a) < rankOf(b); });
    const bool volumeCommand = object.value(QLatin1String("action")) == QLatin1String("volume");
    out.append('{');
    bool first = true;
    for (const QString &key : keys) {
        if (!first)
            out.append(',');
        first = false;
        writeScalar(out, QJsonValue(key), false);
        out.append(':');
        const QJsonValue member = object.value(key);
        if (member.isObject())
            writeObject(out, member.toObject(), volumeCommand && key == QLatin1String("data"));
        else
            writeValue(out, member, isRealMember(key, valueIsReal));
    }
    out.append('}');
}

void writeValue(QByteArray &out, const QJsonValue &value, bool real) {
    if (value.isObject()) {
        writeObject(out, value.toObject());
    } else if (value.isArray()) {
        out.append('[');
        bool first = true;
        for (const QJsonValue &element : value.toArray()) {
            if (!first)
                out.append(',');
            first = false;
            writeValue(out, element, real);
        }
        out.append(']');
    } else {
        writeScalar(out, value, real);
    }
}

} // namespace

QByteArray encodeRemoteMessage(const QJsonObject &message) {
    QByteArray out;
    writeObject(out, message);
    return out;
}

} // namespace ostrel
