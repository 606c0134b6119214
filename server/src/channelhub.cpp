/*
 * Relays messages between the devices connected under one account. Each account has a room of
 * members, and a second map leads from a peer back to its account; join and leave keep the two in
 * step. Joins and departures send the remaining members a fresh device list, while receive passes
 * a command to one device and a state to all the others. Sending may call back into the hub, so
 * the methods finish their changes and copy what they need before they send.
 */
#include "channelhub.h"

#include "jsonwriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <optional>

namespace ostrel {

namespace {

// Gives {"type":"devices","devices":[...]}, with id, name and platform for each device in room
// order.
QByteArray devicesMessage(const std::vector<ChannelDevice> &devices) {
    JsonWriter w;
    w.beginObject().key(u"type").value(u"devices").key(u"devices").beginArray();
    for (const ChannelDevice &d : devices) {
        w.beginObject();
        w.key(u"id").value(d.id).key(u"name").value(d.name).key(u"platform").value(d.platform);
        w.endObject();
    }
    w.endArray().endObject();
    return w.take();
}

// The four whitespace characters JSON allows, no others.
bool isJsonSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

void skipSpace(QByteArrayView json, qsizetype &i) {
    while (i < json.size() && isJsonSpace(json[i]))
        ++i;
}

// From the opening quote to just past the closing one.
void skipString(QByteArrayView json, qsizetype &i) {
    // A backslash takes the next character with it, so an escaped quote does not end the string.
    // If the closing quote is missing, i ends beyond the size, which callers have to check.
    ++i;
    while (i < json.size() && json[i] != '"')
        i += json[i] == '\\' ? 2 : 1;
    ++i;
}

// Moves i just past one value of any kind. It only finds the end and does not validate, so it
// relies on text that has already been parsed.
void skipValue(QByteArrayView json, qsizetype &i) {
    if (i >= json.size())
        return;
    if (json[i] == '"') {
        skipString(json, i);
        return;
    }
    if (json[i] == '{' || json[i] == '[') {
        int depth = 0;
        while (i < json.size()) {
            const char c = json[i];
            // Strings are skipped whole so that brackets inside them do not count, as in
            // {"a":"}"}.
            if (c == '"') {
                skipString(json, i);
                continue;
            }
            if (c == '{' || c == '[')
                ++depth;
            else if (c == '}' || c == ']')
                --depth;
            ++i;
            // Depth is back at zero only after the bracket that closes the first one, and i is
            // already past it.
            if (depth == 0)
                return;
        }
        return;
    }
    // Numbers, true, false and null have no closing mark; they run up to the next delimiter.
    while (i < json.size() && json[i] != ',' && json[i] != '}' && json[i] != ']' &&
           !isJsonSpace(json[i]))
        ++i;
}

// The sender's own text of a top-level member of a message already parsed as a valid
// JSON object: peers read key order and numbers as written (1.0, 20-digit integers),
// which a round trip through QJsonObject would sort, shorten or round. The last of
// duplicate keys counts, as for the parsed object.
std::optional<QByteArrayView> rawMember(QByteArrayView json, QLatin1String wanted) {
    // A view into json, not a copy: it is valid only as long as the message bytes are.
    std::optional<QByteArrayView> found;
    qsizetype i = 0;
    skipSpace(json, i);
    if (i >= json.size() || json[i] != '{')
        return std::nullopt;
    ++i;
    while (true) {
        skipSpace(json, i);
        if (i >= json.size() || json[i] != '"')
            return found;
        const qsizetype keyStart = i;
        skipString(json, i);
        const QByteArrayView quoted = json.sliced(keyStart, std::min(i, json.size()) - keyStart);
        QString key;
        if (!quoted.contains('\\'))
            key = QString::fromUtf8(quoted.sliced(1, quoted.size() - 2));
        else
            key =
                QJsonDocument::fromJson("[" + quoted.toByteArray() + "]").array().at(0).toString();
        skipSpace(json, i);
        if (i >= json.size() || json[i] != ':')
            return found;
        ++i;
        skipSpace(json, i);
        const qsizetype valueStart = i;
        skipValue(json, i);
        if (i > json.size())
            return found;
        if (key == wanted)
            found = json.sliced(valueStart, i - valueStart);
        skipSpace(json, i);
        // After the last member there is no comma: i stays on the closing brace, and the test for
        // a quote at the top of the loop ends the search.
        if (i < json.size() && json[i] == ',')
            ++i;
    }
}

} // namespace

// The pointer leads into the room and is good only until the room changes.
const ChannelHub::Member *ChannelHub::findMember(const Room &room, ChannelPeer *peer) {
    for (const Member &m : room) {
        if (m.peer == peer)
            return &m;
    }
    return nullptr;
}

// Everyone in the room gets the same list, including a device that has just joined. Callers pass a
// snapshot, as sendText may change the real room.
void ChannelHub::announceDevices(const Room &room) {
    std::vector<ChannelDevice> devices;
    devices.reserve(room.size());
    std::vector<ChannelPeer *> peers;
    for (const Member &m : room) {
        devices.push_back(m.device);
        peers.push_back(m.peer);
    }
    const QByteArray message = devicesMessage(devices);
    for (ChannelPeer *p : peers)
        p->sendText(message);
}

// Keeps one member per device id in a room: a device that connects again takes over from its older
// connection. A peer that has already joined is ignored, even if the account or device differs.
void ChannelHub::join(ChannelPeer *peer, const QString &account, const ChannelDevice &device) {
    if (accountOf_.contains(peer))
        return;
    Room &room = rooms_[account];
    ChannelPeer *replaced = nullptr;
    for (auto it = room.begin(); it != room.end(); ++it) {
        if (it->device.id == device.id) {
            replaced = it->peer;
            room.erase(it);
            // With this entry gone, a later leave from the replaced peer does nothing, so it
            // cannot announce the device as gone while the new connection is up.
            accountOf_.remove(replaced);
            break;
        }
    }
    room.push_back(Member{peer, device});
    accountOf_.insert(peer, account);
    // Copy: a peer's callbacks may re-enter the hub.
    const Room snapshot = room;
    // Comes after both maps are updated, so a callback from the old peer finds the hub in its
    // final state.
    if (replaced)
        replaced->closeReplaced();
    announceDevices(snapshot);
}

// Harmless for a peer that never joined, was replaced or has already left.
void ChannelHub::leave(ChannelPeer *peer) {
    const auto accountIt = accountOf_.constFind(peer);
    if (accountIt == accountOf_.cend())
        return;
    // Copied because the erase below destroys the string the iterator points to.
    const QString account = *accountIt;
    accountOf_.erase(accountIt);
    auto roomIt = rooms_.find(account);
    if (roomIt == rooms_.end())
        return;
    Room &room = *roomIt;
    QString goneId;
    for (auto it = room.begin(); it != room.end(); ++it) {
        if (it->peer == peer) {
            goneId = it->device.id;
            room.erase(it);
            break;
        }
    }
    // Empty rooms are removed so the map does not grow with every account ever seen, and nobody is
    // left to tell.
    if (room.empty()) {
        rooms_.erase(roomIt);
        return;
    }
    const Room snapshot = room;
    const QByteArray gone = JsonWriter()
                                .beginObject()
                                .key(u"type")
                                .value(u"gone")
                                .key(u"device")
                                .value(goneId)
                                .endObject()
                                .take();
    // The others hear which device went first, then get the new list.
    for (const Member &m : snapshot)
        m.peer->sendText(gone);
    announceDevices(snapshot);
}

// Handles one message from a joined peer. Malformed JSON, a missing type or an unknown peer is
// dropped without a reply.
void ChannelHub::receive(ChannelPeer *peer, QByteArrayView message) {
    const auto accountIt = accountOf_.constFind(peer);
    if (accountIt == accountOf_.cend())
        return;
    const auto roomIt = rooms_.constFind(*accountIt);
    if (roomIt == rooms_.cend())
        return;
    const Member *sender = findMember(*roomIt, peer);
    if (!sender)
        return;

    QJsonParseError error;
    // This parse also proves the text valid, which rawMember depends on when it scans the same
    // bytes.
    const QJsonDocument doc = QJsonDocument::fromJson(message.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return;
    const QJsonObject object = doc.object();
    const QJsonValue type = object.value(QLatin1String("type"));
    if (!type.isString())
        return;
    const QString kind = type.toString();
    // Taken from the member recorded at join; a from field in the message itself is not read.
    const QString from = sender->device.id;
    const QJsonValue data = object.value(QLatin1String("data"));

    if (kind == QLatin1String("command")) {
        const QJsonValue to = object.value(QLatin1String("to"));
        const QJsonValue action = object.value(QLatin1String("action"));
        if (!to.isString() || !action.isString())
            return;
        JsonWriter w;
        w.beginObject().key(u"type").value(u"command").key(u"from").value(from);
        w.key(u"action").value(action.toString());
        // Data that is not an object is left out of a command, and the command still goes through.
        if (data.isObject()) {
            if (const auto raw = rawMember(message, QLatin1String("data")))
                w.key(u"data").raw(raw->toByteArray());
        }
        w.endObject();
        const QByteArray out = w.take();
        const QString target = to.toString();
        // The search ends before anything is sent, so a callback cannot disturb the loop. A
        // command for a device that is not connected is dropped.
        ChannelPeer *recipient = nullptr;
        for (const Member &m : *roomIt) {
            if (m.device.id == target)
                recipient = m.peer;
        }
        if (recipient)
            recipient->sendText(out);
    } else if (kind == QLatin1String("state")) {
        JsonWriter w;
        w.beginObject().key(u"type").value(u"state").key(u"from").value(from);
        const auto raw = data.isObject() ? rawMember(message, QLatin1String("data")) : std::nullopt;
        // Unlike a command, a state always carries data: an empty object stands in when the sender
        // gave none.
        w.key(u"data").raw(raw ? raw->toByteArray() : QByteArrayLiteral("{}"));
        w.endObject();
        const QByteArray out = w.take();
        // The sender is left out, as it knows its own state. The list is built first because
        // sendText may change the room.
        std::vector<ChannelPeer *> others;
        for (const Member &m : *roomIt) {
            if (m.peer != peer)
                others.push_back(m.peer);
        }
        for (ChannelPeer *p : others)
            p->sendText(out);
    }
    // "ping" needs no answer; other types are not ours to relay.
}

// Returns copies, and an empty list for an account without a room; the lookup does not create one.
QList<ChannelDevice> ChannelHub::devices(const QString &account) const {
    QList<ChannelDevice> out;
    const auto it = rooms_.constFind(account);
    if (it != rooms_.cend()) {
        for (const Member &m : *it)
            out.append(m.device);
    }
    return out;
}

// To be asked before join, which applies no limit itself. A device id already present takes no
// extra place, because join replaces it: with a limit of 5 and 5 connected, one of those may
// reconnect but a sixth may not.
bool channelHasRoom(const ChannelHub &hub, const QString &account, const QString &deviceId,
                    int maxDevices) {
    const QList<ChannelDevice> devices = hub.devices(account);
    if (devices.size() < maxDevices)
        return true;
    for (const ChannelDevice &d : devices) {
        if (d.id == deviceId)
            return true;
    }
    return false;
}

} // namespace ostrel
