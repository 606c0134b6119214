#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <vector>

namespace ostrel {

// One end of the device channel as the hub sees it; the transport implements it.
class ChannelPeer {
public:
    virtual ~ChannelPeer() = default;
    virtual void sendText(const QByteArray &json) = 0;
    // Another connection took over this device id; this one has to end.
    virtual void closeReplaced() = 0;
};

struct ChannelDevice {
    QString id;
    QString name;
    QString platform;

    friend bool operator==(const ChannelDevice &, const ChannelDevice &) = default;
};

// Rooms of devices, one per account, and the routing of messages inside a room. Knows
// nothing about sockets, so it can be driven directly by tests and the fuzzer.
class ChannelHub {
public:
    void join(ChannelPeer *peer, const QString &account, const ChannelDevice &device);
    void leave(ChannelPeer *peer);
    // One text frame from a joined peer. Anything unexpected is dropped.
    void receive(ChannelPeer *peer, QByteArrayView message);

    QList<ChannelDevice> devices(const QString &account) const;
    bool isJoined(ChannelPeer *peer) const { return accountOf_.contains(peer); }
    qsizetype roomCount() const { return rooms_.size(); }
    qsizetype peerCount() const { return accountOf_.size(); }

private:
    struct Member {
        ChannelPeer *peer = nullptr;
        ChannelDevice device;
    };
    using Room = std::vector<Member>;

    void announceDevices(const Room &room);
    static const Member *findMember(const Room &room, ChannelPeer *peer);

    QHash<QString, Room> rooms_;
    QHash<ChannelPeer *, QString> accountOf_;
};

// Whether the device may join: a new device only while the account is under the cap, a
// device that replaces its own older connection always.
bool channelHasRoom(const ChannelHub &hub, const QString &account, const QString &deviceId,
                    int maxDevices);

} // namespace ostrel
