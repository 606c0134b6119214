#pragma once

#include "core/constants/server_constats.h"
#include "features/songs/model/song_model.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

namespace ostrel {

// A command whose data this device cannot carry out: a value of the wrong type.
class RemoteCommandError : public std::runtime_error {
public:
    explicit RemoteCommandError(const QString &message)
        : std::runtime_error(message.toStdString()) {}
};

// How a received command's data is read. Each reader throws RemoteCommandError (or
// DataFormatError for a song object it cannot read) when a value has the wrong type.
namespace RemoteCommandReading {

// A song when the value is an object, else none.
std::optional<SongModel> songFrom(const QJsonValue &value,
                                  const QString &baseUrl = ServerConstats::serverUrl());

// The queue of a "play": the song objects of "queue" in order (missing or null count as
// empty, other elements are left out); the received song alone when none remains.
QList<SongModel> playQueue(const QJsonObject &data, const SongModel &song,
                           const QString &baseUrl = ServerConstats::serverUrl());

// "position_ms" of a "play", rounded; 0 when missing or null.
qint64 playPositionMs(const QJsonObject &data);

// "position_ms" of a "seek", rounded; none when missing or null. A position before the
// start is the start: the engine would read a negative one as counted from the end.
std::optional<qint64> seekPositionMs(const QJsonObject &data);

// "value" of a "volume", clamped to 0.0 to 1.0; none when missing or null.
std::optional<double> volume(const QJsonObject &data);

// "value" of a "shuffle": only the boolean true turns shuffle on.
bool shuffle(const QJsonObject &data);

// "value" of a "repeat": "off", "all" or "one"; "off" for anything else.
QString repeatName(const QJsonObject &data);

} // namespace RemoteCommandReading

} // namespace ostrel
