/*
 * Converts the playback state between its struct and the JSON payload. fromMap() fills a local
 * state field by field and returns it only at the end, so a throw midway leaves the caller no
 * half-read state. toMap() writes the same keys that fromMap() reads, and both pass the base URL
 * on to the song.
 */
#include "features/remote/model/remote_playback_state.h"

#include <algorithm>

namespace ostrel {

namespace {

// The number 1 and the text "true" both give false.
bool isTrue(const QJsonValue &value) {
    return value.isBool() && value.toBool();
}

} // namespace

RemotePlaybackState RemotePlaybackState::fromMap(const QJsonObject &map, const QString &baseUrl) {
    RemotePlaybackState state;
    const QJsonValue song = map.value(QLatin1String("song"));
    if (song.isObject())
        state.song = SongModel::fromMap(song.toObject(), baseUrl);
    state.playing = isTrue(map.value(QLatin1String("playing")));
    state.loading = isTrue(map.value(QLatin1String("loading")));
    state.positionMs = wholeNumberOr(map, QStringLiteral("position_ms"), 0);
    state.durationMs = wholeNumberOr(map, QStringLiteral("duration_ms"), 0);
    state.shuffle = isTrue(map.value(QLatin1String("shuffle")));
    const QJsonValue repeat = map.value(QLatin1String("repeat"));
    state.repeat = repeat.isString() ? repeat.toString() : QStringLiteral("off");
    const QJsonValue volume = map.value(QLatin1String("volume"));
    // A number is pulled into range, so 1.7 becomes 1.0 and -0.2 becomes 0.0, whereas the text
    // "0.5" throws instead of being converted.
    if (volume.isUndefined() || volume.isNull())
        state.volume = 1.0;
    else if (volume.isDouble())
        state.volume = std::clamp(volume.toDouble(), 0.0, 1.0);
    else
        throw DataFormatError(QStringLiteral("Expected \"volume\" to be a number, got %1")
                                  .arg(describeJsonType(volume)));
    return state;
}

OrderedJsonObject RemotePlaybackState::toMap(const QString &baseUrl) const {
    OrderedJsonObject map;
    // The key is written even without a song, as an explicit null, so each payload has the same
    // eight keys. fromMap() reads that null back as no song.
    if (song)
        map.insert(QStringLiteral("song"), song->toMap(baseUrl));
    else
        map.insert(QStringLiteral("song"), QCborValue(QCborValue::Null));
    map.insert(QStringLiteral("playing"), playing);
    map.insert(QStringLiteral("loading"), loading);
    map.insert(QStringLiteral("position_ms"), positionMs);
    map.insert(QStringLiteral("duration_ms"), durationMs);
    map.insert(QStringLiteral("shuffle"), shuffle);
    map.insert(QStringLiteral("repeat"), repeat);
    map.insert(QStringLiteral("volume"), volume);
    return map;
}

} // namespace ostrel
