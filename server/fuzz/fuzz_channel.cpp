// Drives the channel hub with joins, leaves and arbitrary frames from several devices in
// two accounts, and checks that nothing crosses accounts and every message is well-formed.
#include "channelhub.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <cstdint>
#include <cstdlib>

namespace {

struct Peer;
// Both pointers refer to locals of the current run, so that sendText() can compare a message with
// the other peers and the hub. They must be set before the first join.
std::array<Peer *, 8> *allPeers = nullptr;
ostrel::ChannelHub *currentHub = nullptr;

// Keeps its own record of membership, apart from the hub's, for the hub's messages and counts to
// be checked against.
struct Peer : ostrel::ChannelPeer {
    bool joined = false;
    QString account;
    QString deviceId;

    void sendText(const QByteArray &json) override {
        if (!joined)
            std::abort(); // only members of a room hear anything
        const QJsonDocument doc = QJsonDocument::fromJson(json);
        if (!doc.isObject())
            std::abort();
        const QJsonObject m = doc.object();
        const QString type = m.value(QLatin1String("type")).toString();
        if (type == QLatin1String("command") || type == QLatin1String("state")) {
            // The sender is a member of this peer's account.
            const QString from = m.value(QLatin1String("from")).toString();
            // An id match alone is not enough: a sender "d2" that is joined only in the other
            // account leaves this false and aborts.
            bool found = false;
            for (Peer *p : *allPeers)
                found = found || (p->joined && p->account == account && p->deviceId == from);
            if (!found ||
                (type == QLatin1String("state") && !m.value(QLatin1String("data")).isObject()))
                std::abort();
        } else if (type == QLatin1String("devices")) {
            // The hub must have updated its room before it announces the list, or the two sizes
            // differ.
            const QJsonArray listed = m.value(QLatin1String("devices")).toArray();
            if (listed.size() != currentHub->devices(account).size())
                std::abort();
        } else if (type != QLatin1String("gone")) {
            std::abort();
        }
    }

    void closeReplaced() override {
        // Cleared before leave(), so anything the hub still sends to this peer aborts in
        // sendText().
        joined = false;
        currentHub->leave(this); // the transport does this later; it must be harmless
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ostrel::ChannelHub hub;
    std::array<Peer, 8> peers;
    std::array<Peer *, 8> pointers;
    for (size_t i = 0; i < peers.size(); ++i)
        pointers[i] = &peers[i];
    allPeers = &pointers;
    currentHub = &hub;

    size_t pos = 0;
    // Gives 0 once the input is used up, so a cut-off operation still runs.
    auto next = [&]() -> uint8_t { return pos < size ? data[pos++] : 0; };
    while (pos < size) {
        const uint8_t op = next();
        // The low two bits pick the action and the bits above them the peer: 13 is action 1
        // (leave) for peer 3.
        Peer &peer = peers[(op >> 2) % peers.size()];
        switch (op & 3) {
        case 0: { // join
            // Bit 0 picks the account and the next two bits the id: 5 gives account "a" and "d2".
            // With so few ids, peers often collide and the replacement path is reached.
            const uint8_t how = next();
            if (peer.joined)
                break;
            peer.account = (how & 1) ? QStringLiteral("a") : QStringLiteral("b");
            peer.deviceId = QStringLiteral("d%1").arg((how >> 1) % 4);
            // Set ahead of join(), because a message sent to this peer during the call would
            // otherwise abort.
            peer.joined = true; // a same-id peer of that account is replaced and cleared
            hub.join(&peer, peer.account,
                     {peer.deviceId, QStringLiteral("n"), QStringLiteral("p")});
            break;
        }
        case 1: // leave
            peer.joined = false;
            hub.leave(&peer);
            break;
        case 2: { // raw frame
            const size_t length = std::min<size_t>(next(), size - pos);
            hub.receive(&peer, QByteArrayView(reinterpret_cast<const char *>(data + pos),
                                              qsizetype(length)));
            pos += length;
            break;
        }
        default: { // well-formed message to reach the routing paths
            const uint8_t how = next();
            // Joined ids run from d0 to d3, so d4 addresses a device that is never there: 9 % 5 =
            // 4.
            const QByteArray to = "d" + QByteArray::number(how % 5);
            const QByteArray frame =
                (how & 0x80)
                    ? R"({"type":"state","data":{"position_ms":)" + QByteArray::number(how) + "}}"
                    : R"({"type":"command","to":")" + to + R"(","action":"seek","data":{"v":1}})";
            hub.receive(&peer, frame);
        }
        }
        // Recounted after each operation. When a second peer joins as the same device,
        // closeReplaced() has cleared the first one's flag, so the pair counts as one.
        qsizetype joined = 0;
        for (const Peer &p : peers)
            joined += p.joined;
        if (hub.peerCount() != joined)
            std::abort();
    }
    // Everyone leaves while the peers and the hub still exist; after that the hub must hold no
    // peer and no empty room.
    for (Peer &p : peers) {
        p.joined = false;
        hub.leave(&p);
    }
    if (hub.peerCount() != 0 || hub.roomCount() != 0)
        std::abort();
    return 0;
}
