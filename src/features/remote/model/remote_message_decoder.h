#pragma once

#include "features/remote/model/remote_device.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <variant>

namespace ostrel {

// A device that left the account's channel.
struct RemoteGone {
    QString deviceId;
    bool operator==(const RemoteGone &) const = default;
};

// What one frame from the server says: nothing this client acts on (monostate), the
// account's device list, a command, a published state, or a device that left.
using RemoteServerMessage = std::variant<std::monostate, QList<RemoteDevice>, RemoteCommand,
                                         RemoteStateMessage, RemoteGone>;

// One frame as it came off the socket.
using RemoteFrame = std::variant<QString, QByteArray>;

// Reads one frame. A JSON value that is not an object, and an object of a type this
// client does not know, are ignored (monostate). Throws std::exception whose text
// says what is wrong for anything else that cannot be read; a failed message
// changes nothing.
RemoteServerMessage decodeRemoteMessage(const RemoteFrame &frame);

// The most devices a list keeps, in the server's order; the rest are dropped unread. An
// account has a handful; a list of thousands would only hold up the screen that shows it.
inline constexpr qsizetype kMaxListedDevices = 100;

} // namespace ostrel
