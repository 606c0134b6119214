/*
 * Saves each user's play queue as JSON text in the preference store and reads it back. `save`
 * writes what storedQueueToJson makes, and `load` passes the text through storedQueueFromJson,
 * which checks each field before taking it over. A field that fails its check throws
 * DataFormatError, and `load` turns that into no queue, so a half-read queue does not reach the
 * caller. Writer and reader share the key names and the format number and have to change together.
 */
#include "features/player/repositories/play_queue_local_repository.h"

#include "core/json/json_read.h"
#include "core/json/ordered_json.h"
#include "core/state/state_container.h"
#include "features/songs/repositories/songs_local_repository.h"

#include <QCborArray>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace ostrel {

namespace {

// Written into each stored text and demanded on reading. Raising it makes the queues stored before
// read as none.
constexpr int kFormat = 1;

} // namespace

QByteArray storedQueueToJson(const StoredQueue &queue, const QString &baseUrl) {
    QCborArray songs;
    for (const SongModel &song : queue.songs)
        songs.append(song.toMap(baseUrl).toCborMap());
    OrderedJsonObject object;
    object.insert(QStringLiteral("format"), kFormat);
    object.insert(QStringLiteral("songs"), songs);
    object.insert(QStringLiteral("current"), queue.current);
    object.insert(QStringLiteral("position_ms"), queue.positionMs);
    object.insert(QStringLiteral("shuffle"), queue.shuffle);
    object.insert(QStringLiteral("repeat"), queueRepeatName(queue.repeat));
    return object.toJson();
}

// Fills a local queue and returns it only after the last check. The songs are read before
// "current", because its range depends on how many there are.
StoredQueue storedQueueFromJson(const QByteArray &json, const QString &baseUrl) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (!document.isObject())
        throw DataFormatError(QStringLiteral("not a JSON object"));
    const QJsonObject object = document.object();
    const QJsonValue format = object.value(QStringLiteral("format"));
    // The number must be a JSON number: the string "1" is refused.
    if (!format.isDouble() || format.toDouble() != kFormat)
        throw DataFormatError(QStringLiteral("not a stored queue of this version"));

    StoredQueue queue;
    const QJsonValue songs = object.value(QStringLiteral("songs"));
    if (!songs.isArray())
        throw DataFormatError(QStringLiteral("\"songs\" is not a list"));
    for (const QJsonValue &entry : songs.toArray()) {
        if (!entry.isObject())
            throw DataFormatError(QStringLiteral("a song is not an object"));
        queue.songs.append(SongModel::fromMap(entry.toObject(), baseUrl));
    }

    const QJsonValue current = object.value(QStringLiteral("current"));
    // The fallback -2 lies outside the accepted range. With three songs -1 to 2 pass, with none
    // only -1 does, and 1.5 fails because it differs from its integer part.
    const double index = current.toDouble(-2);
    if (!current.isDouble() || index != double(int(index)) || index < -1 ||
        index >= queue.songs.size())
        throw DataFormatError(QStringLiteral("\"current\" is not a place in the queue"));
    queue.current = int(index);

    const QJsonValue position = object.value(QStringLiteral("position_ms"));
    // The upper bound keeps the value well inside qint64 and in the range where a double holds
    // whole numbers exactly. A fraction is dropped below: 1500.7 becomes 1500.
    if (!position.isDouble() || position.toDouble() < 0 || position.toDouble() > 1e15)
        throw DataFormatError(QStringLiteral("\"position_ms\" is not a position"));
    queue.positionMs = qint64(position.toDouble());

    const QJsonValue shuffle = object.value(QStringLiteral("shuffle"));
    if (!shuffle.isBool())
        throw DataFormatError(QStringLiteral("\"shuffle\" is not true or false"));
    queue.shuffle = shuffle.toBool();

    const QString repeat = object.value(QStringLiteral("repeat")).toString();
    // An unknown name reads as `off`, so comparing the name made from the result exposes it: "One"
    // comes back as "off" and is refused, while "off" itself passes.
    if (repeat != queueRepeatName(queueRepeatFromName(repeat)))
        throw DataFormatError(QStringLiteral("\"repeat\" names no mode"));
    queue.repeat = queueRepeatFromName(repeat);
    return queue;
}

std::optional<StoredQueue> PlayQueueLocalRepository::load(const QString &userId,
                                                          const QString &baseUrl) const {
    const std::optional<QString> text = m_store->getString(keyFor(userId));
    if (!text)
        return std::nullopt;
    // Only format errors count as an unreadable queue; other exceptions pass on to the caller.
    try {
        return storedQueueFromJson(text->toUtf8(), baseUrl);
    } catch (const DataFormatError &error) {
        qWarning().noquote() << QStringLiteral("Ignoring the stored play queue: ") +
                                    QString::fromUtf8(error.what());
        return std::nullopt;
    }
}

// The arguments are taken by value because the coroutine can suspend: its frame then holds its own
// copies, whatever happens to the caller's.
QCoro::Task<bool> PlayQueueLocalRepository::save(QString userId, StoredQueue queue,
                                                 QString baseUrl) {
    const QString text = QString::fromUtf8(storedQueueToJson(queue, baseUrl));
    // Keep the store alive for the write even if this repository goes first.
    const std::shared_ptr<PreferenceStore> store = m_store;
    co_return co_await store->setString(keyFor(userId), text);
}

QCoro::Task<bool> PlayQueueLocalRepository::forget(QString userId) {
    // Held in the coroutine frame for the same reason as in `save`: the removal may outlast this
    // repository.
    const std::shared_ptr<PreferenceStore> store = m_store;
    co_return co_await store->remove(keyFor(userId));
}

// Takes the store from the songs repository instead of opening another, so both work on the same
// one and share its ownership.
PlayQueueLocalRepositoryProvider::State PlayQueueLocalRepositoryProvider::build() {
    return std::make_shared<PlayQueueLocalRepository>(
        read<SongsLocalRepositoryProvider>()->store());
}

} // namespace ostrel
