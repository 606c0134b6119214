#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QLatin1String>
#include <QString>

#include <chrono>
#include <optional>

namespace ostrel {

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
QJsonObject play(const QJsonObject &song, const QJsonArray &queue,
                 std::optional<qint64> positionMs = std::nullopt);
QJsonObject seek(qint64 positionMs);
QJsonObject shuffle(bool value);
QJsonObject repeat(const QString &value);
QJsonObject volume(double value);
} // namespace RemoteCommandData

// A duration's whole milliseconds (the fraction dropped), as every message counts time.
qint64 wholeMilliseconds(std::chrono::microseconds duration);

// The messages this client sends.
QJsonObject remotePingMessage();
// "data" is present only when the command has some.
QJsonObject remoteCommandMessage(const QString &to, const QString &action,
                                 const std::optional<QJsonObject> &data = std::nullopt);
QJsonObject remoteStateMessage(const QJsonObject &data);

// Compact JSON text with every object's keys in the order the channel's messages list
// them (QJsonObject itself keeps keys sorted); keys the protocol does not name follow,
// sorted.
QByteArray encodeRemoteMessage(const QJsonObject &message);

} // namespace ostrel
