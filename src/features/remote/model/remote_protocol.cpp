/*
 * Builds the outgoing messages and their payloads as ordered JSON objects, and picks the stretch
 * of the queue that travels with a play command. The functions keep no state and send nothing
 * themselves. Keys are inserted in the order they should appear, so moving an insert changes the
 * message.
 */
#include "features/remote/model/remote_protocol.h"

#include "features/songs/model/song_model.h"

#include <QCborArray>

#include <algorithm>

namespace ostrel {

QList<SongModel> playQueueWindow(const QList<SongModel> &queue, const QString &currentId) {
    // Without this return, a short queue would give std::clamp below an upper bound under its
    // lower one, which it does not allow.
    if (queue.size() <= kPlayQueueWindow)
        return queue;
    // If the id occurs more than once, the window forms around its first occurrence.
    qsizetype index = 0;
    for (qsizetype i = 0; i < queue.size(); ++i) {
        if (queue.at(i).id() == currentId) {
            index = i;
            break;
        }
    }
    // The window shifts at either end so that it stays full. In a queue of 1000, index 500 starts
    // it at 450, index 20 at 0, and index 990 at 800 instead of 940.
    const qsizetype first =
        std::clamp<qsizetype>(index - kPlayQueueBefore, 0, queue.size() - kPlayQueueWindow);
    return queue.mid(first, kPlayQueueWindow);
}

namespace RemoteCommandData {

OrderedJsonObject play(const OrderedJsonObject &song, const QList<OrderedJsonObject> &queue,
                       std::optional<qint64> positionMs) {
    QCborArray songs;
    for (const OrderedJsonObject &entry : queue)
        songs.append(entry.toCborMap());
    OrderedJsonObject data;
    data.insert(QStringLiteral("song"), song);
    data.insert(QStringLiteral("queue"), songs);
    // Tests for presence, not for the value, so a position of 0 is still written.
    if (positionMs)
        data.insert(QStringLiteral("position_ms"), *positionMs);
    return data;
}

OrderedJsonObject seek(qint64 positionMs) {
    return {{QStringLiteral("position_ms"), positionMs}};
}

OrderedJsonObject shuffle(bool value) {
    return {{QStringLiteral("value"), value}};
}

OrderedJsonObject repeat(const QString &value) {
    return {{QStringLiteral("value"), value}};
}

OrderedJsonObject volume(double value) {
    return {{QStringLiteral("value"), value}};
}

} // namespace RemoteCommandData

qint64 wholeMilliseconds(std::chrono::microseconds duration) {
    // The cast truncates toward zero: 1999 microseconds count as 1 millisecond.
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

OrderedJsonObject remotePingMessage() {
    return {{QStringLiteral("type"), QStringLiteral("ping")}};
}

OrderedJsonObject remoteCommandMessage(const QString &to, const QString &action,
                                       const std::optional<OrderedJsonObject> &data) {
    OrderedJsonObject message{{QStringLiteral("type"), QStringLiteral("command")},
                              {QStringLiteral("to"), to},
                              {QStringLiteral("action"), action}};
    // An empty object is still written; only nullopt leaves the key out.
    if (data)
        message.insert(QStringLiteral("data"), *data);
    return message;
}

OrderedJsonObject remoteStateMessage(const OrderedJsonObject &data) {
    OrderedJsonObject message{{QStringLiteral("type"), QStringLiteral("state")}};
    message.insert(QStringLiteral("data"), data);
    return message;
}

} // namespace ostrel
