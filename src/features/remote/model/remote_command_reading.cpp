/*
 * Turns the loosely typed JSON of remote commands into values the player can use. Missing and null
 * are treated alike throughout, while a wrong type is refused or replaced by a default, depending
 * on the reader. Both position readers share roundedNumber, and playQueue builds on songFrom. The
 * functions keep no state, so they can be called in any order.
 */
#include "features/remote/model/remote_command_reading.h"

#include "core/json/json_read.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace ostrel::RemoteCommandReading {

namespace {

// A number member, rounded half away from zero; none when missing or null.
std::optional<qint64> roundedNumber(const QJsonObject &data, const QString &key) {
    const QJsonValue value = data.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isDouble())
        throw RemoteCommandError(
            QStringLiteral("\"%1\" must be a number, not %2.").arg(key, describeJsonType(value)));
    // Rounding comes before the range check, so the value tested is the one converted. The check
    // is written as a negated "less than" so that NaN, for which every such comparison is false,
    // is refused too.
    const double number = std::round(value.toDouble());
    // Beyond a 64-bit count of milliseconds the conversion itself would be undefined.
    if (!(std::fabs(number) < 9.2e18))
        throw RemoteCommandError(QStringLiteral("\"%1\" is out of range.").arg(key));
    return qint64(number);
}

} // namespace

// Another type gives none instead of an error, but an object that cannot be read as a song throws,
// and playQueue lets that end the whole reading.
std::optional<SongModel> songFrom(const QJsonValue &value, const QString &baseUrl) {
    if (!value.isObject())
        return std::nullopt;
    return SongModel::fromMap(value.toObject(), baseUrl);
}

QList<SongModel> playQueue(const QJsonObject &data, const SongModel &song, const QString &baseUrl) {
    const QJsonValue value = data.value(QLatin1String("queue"));
    QList<SongModel> queue;
    if (!value.isUndefined() && !value.isNull()) {
        if (!value.isArray())
            throw RemoteCommandError(
                QStringLiteral("\"queue\" must be a list, not %1.").arg(describeJsonType(value)));
        const QJsonArray elements = value.toArray();
        queue.reserve(elements.size());
        for (const QJsonValue &element : elements) {
            if (auto queued = songFrom(element, baseUrl))
                queue.append(std::move(*queued));
        }
    }
    // Ensures that the queue holds at least one song. A list of song A, the number 5 and song B
    // gives A and B; an empty list, or one holding only numbers, gives the received song.
    if (queue.isEmpty())
        queue.append(song);
    return queue;
}

qint64 playPositionMs(const QJsonObject &data) {
    return roundedNumber(data, QStringLiteral("position_ms")).value_or(0);
}

// None stays distinct from 0, so a seek without a position is not taken for a jump to the start. A
// value of -250.4 rounds to -250 and becomes 0.
std::optional<qint64> seekPositionMs(const QJsonObject &data) {
    const std::optional<qint64> position = roundedNumber(data, QStringLiteral("position_ms"));
    if (!position)
        return std::nullopt;
    return std::max<qint64>(*position, 0);
}

std::optional<double> volume(const QJsonObject &data) {
    const QJsonValue value = data.value(QLatin1String("value"));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isDouble())
        throw RemoteCommandError(
            QStringLiteral("\"value\" must be a number, not %1.").arg(describeJsonType(value)));
    // 1.7 becomes 1.0 and -0.2 becomes 0.0: a number out of range is adjusted, and only a wrong
    // type throws.
    return std::clamp(value.toDouble(), 0.0, 1.0);
}

bool shuffle(const QJsonObject &data) {
    const QJsonValue value = data.value(QLatin1String("value"));
    // Throws nothing: the number 1 and the text "true" both count as false.
    return value.isBool() && value.toBool();
}

QString repeatName(const QJsonObject &data) {
    const QJsonValue value = data.value(QLatin1String("value"));
    for (const char *name : {"off", "all", "one"}) {
        // The comparison is exact, so "All" gives "off".
        if (value.isString() && value.toString() == QLatin1String(name))
            return QString::fromLatin1(name);
    }
    return QStringLiteral("off");
}

} // namespace ostrel::RemoteCommandReading
