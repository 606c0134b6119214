#pragma once

#include "core/json/ordered_json.h"

#include <QByteArray>
#include <QLatin1String>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace ostrel {

class SongModel;

// The words of the command vocabulary: every action this client sends or understands.
namespace RemoteAction {
inline constexpr QLatin1String play{"play"};
inline constexpr QLatin1String toggle{"toggle"};
inline constexpr QLatin1String pause{"pause"};
inline constexpr QLatin1String resume{"resume"};
inline constexpr QLatin1String seek{"seek"};
inline constexpr QLatin1String next{"next"};
inline constexpr QLatin1String previous{"previous"};
inline constexpr QLatin1String shuffle{"shuffle"};
inline constexpr QLatin1String repeat{"repeat"};
inline constexpr QLatin1String volume{"volume"};
inline constexpr QLatin1String sync{"sync"};
} // namespace RemoteAction

// The "data" of the commands that carry some. Songs are the song record's JSON form.
namespace RemoteCommandData {
// "position_ms" only when a transfer resumes at a position.
OrderedJsonObject play(const OrderedJsonObject &song, const QList<OrderedJsonObject> &queue,
                       std::optional<qint64> positionMs = std::nullopt);
OrderedJsonObject seek(qint64 positionMs);
OrderedJsonObject shuffle(bool value);
OrderedJsonObject repeat(const QString &value);
OrderedJsonObject volume(double value);
} // namespace RemoteCommandData

// The part of the play queue a "play" command carries: the current song with up to
// kPlayQueueBefore songs before it and the following ones, kPlayQueueWindow songs at most
// (the queue's start when the song is not in it). A song with its waveform takes about
// 1 KB, and the server closes a channel whose message passes 1 MB: a whole queue of a
// thousand songs would cut the sender off in the middle of handing playback over.
inline constexpr qsizetype kPlayQueueWindow = 200;
inline constexpr qsizetype kPlayQueueBefore = 50;
QList<SongModel> playQueueWindow(const QList<SongModel> &queue, const QString &currentId);

// A duration's whole milliseconds (the fraction dropped), as every message counts time.
qint64 wholeMilliseconds(std::chrono::microseconds duration);

// The messages this client sends, with their keys in the order the channel lists them.
OrderedJsonObject remotePingMessage();
// "data" is present only when the command has some.
OrderedJsonObject remoteCommandMessage(const QString &to, const QString &action,
                                       const std::optional<OrderedJsonObject> &data = std::nullopt);
OrderedJsonObject remoteStateMessage(const OrderedJsonObject &data);

} // namespace ostrel
