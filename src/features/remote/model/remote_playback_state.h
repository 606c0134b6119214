#pragma once

#include "core/constants/server_constats.h"
#include "features/songs/model/song_model.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <stdexcept>

namespace ostrel {

// A state payload that cannot be read: a number field holding something else.
class RemotePayloadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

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
    // clamped, and "song" counts only when it is an object. Throws RemotePayloadError
    // when a number field holds something else, SongRecordError for a song that
    // cannot be read. Song addresses are prefixed with `baseUrl`.
    static RemotePlaybackState fromMap(const QJsonObject &map,
                                       const QString &baseUrl = ServerConstats::serverUrl());

    // The payload as devices publish it; encodeRemoteMessage writes its keys in order.
    QJsonObject toMap(const QString &baseUrl = ServerConstats::serverUrl()) const;
};

} // namespace ostrel
