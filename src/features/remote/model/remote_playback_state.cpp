#include "features/remote/model/remote_playback_state.h"

#include <algorithm>
#include <cmath>

namespace ostrel {

namespace {

bool isTrue(const QJsonValue &value) {
    return value.isBool() && value.toBool();
}

// A number rounded half away from zero; `fallback` when missing or null.
qint64 wholeNumber(const QJsonObject &map, const QString &key, qint64 fallback) {
    const QJsonValue value = map.value(key);
    if (value.isUndefined() || value.isNull())
        return fallback;
    if (!value.isDouble())
        throw RemotePayloadError(QStringLiteral("\"%1\" is not a number").arg(key).toStdString());
    const double number = std::round(value.toDouble());
    // Beyond what a 64-bit count of milliseconds holds, the value means nothing.
    if (!(std::fabs(number) < 9.2e18))
        throw RemotePayloadError(QStringLiteral("\"%1\" is out of range").arg(key).toStdString());
    return qint64(number);
}

} // namespace

RemotePlaybackState RemotePlaybackState::fromMap(const QJsonObject &map, const QString &baseUrl) {
    RemotePlaybackState state;
    const QJsonValue song = map.value(QLatin1String("song"));
    if (song.isObject())
        state.song = SongModel::fromMap(song.toObject(), baseUrl);
    state.playing = isTrue(map.value(QLatin1String("playing")));
    state.loading = isTrue(map.value(QLatin1String("loading")));
    state.positionMs = wholeNumber(map, QStringLiteral("position_ms"), 0);
    state.durationMs = wholeNumber(map, QStringLiteral("duration_ms"), 0);
    state.shuffle = isTrue(map.value(QLatin1String("shuffle")));
    const QJsonValue repeat = map.value(QLatin1String("repeat"));
    state.repeat = repeat.isString() ? repeat.toString() : QStringLiteral("off");
    const QJsonValue volume = map.value(QLatin1String("volume"));
    if (volume.isUndefined() || volume.isNull())
        state.volume = 1.0;
    else if (volume.isDouble())
        state.volume = std::clamp(volume.toDouble(), 0.0, 1.0);
    else
        throw RemotePayloadError("\"volume\" is not a number");
    return state;
}

QJsonObject RemotePlaybackState::toMap(const QString &baseUrl) const {
    return {
        {QStringLiteral("song"), song ? QJsonValue(song->toMap(baseUrl).toObject()) : QJsonValue()},
        {QStringLiteral("playing"), playing},
        {QStringLiteral("loading"), loading},
        {QStringLiteral("position_ms"), positionMs},
        {QStringLiteral("duration_ms"), durationMs},
        {QStringLiteral("shuffle"), shuffle},
        {QStringLiteral("repeat"), repeat},
        {QStringLiteral("volume"), volume},
    };
}

} // namespace ostrel
