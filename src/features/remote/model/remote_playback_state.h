#pragma once

#include "core/constants/server_constats.h"
#include "core/json/json_read.h"
#include "core/json/ordered_json.h"
#include "features/songs/model/song_model.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace ostrel {

// The playback state that a device publishes in its "state" messages.
struct RemotePlaybackState {
    std::optional<SongModel> song;
    bool playing = false;
    bool loading = false;
    qint64 positionMs = 0;
    qint64 durationMs = 0; // 0 while the device does not know the duration
    bool shuffle = false;
    QString repeat = QStringLiteral("off");
    double volume = 1.0; // 0.0 to 1.0

    // Reads a payload leniently: a flag is set only by the boolean true, a missing or
    // null number takes its default, "repeat" that is no text is "off", the volume is
    // clamped, and "song" counts only when it is an object. Throws DataFormatError
    // when a number field holds something else or the song cannot be read. Song addresses are
    // prefixed with `baseUrl`.
    static RemotePlaybackState fromMap(const QJsonObject &map,
                                       const QString &baseUrl = ServerConstats::serverUrl());

    // The payload as devices publish it, its keys in order; the volume stays a real.
    OrderedJsonObject toMap(const QString &baseUrl = ServerConstats::serverUrl()) const;
};

} // namespace ostrel
