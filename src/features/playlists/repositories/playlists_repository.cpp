/*
 * Speaks HTTP to the server's playlist endpoints and turns the answers into records or failures. A
 * public call builds an ExchangeCall and awaits _exchange, which sends it and yields a JSON
 * object, or a failure with the server's status. readAnswer then parses the object into a model,
 * except for a deletion, which has no record to read. Exceptions thrown while sending or parsing
 * become AppFailure values, so callers inspect the result instead of catching. The members are
 * only read, and before the wait, so calls share no changing state.
 */
#include "features/playlists/repositories/playlists_repository.h"

#include "core/json/json_read.h"
#include "core/json/ordered_json.h"
#include "core/state/state_container.h"

#include <QCborArray>
#include <QUrl>

namespace ostrel {

namespace {

// What a refusal shows when its body has no "detail" text.
const QString kRefused = QStringLiteral("The server refused the change, please try again.");

// Runs while a refusal is already being reported, so a body that cannot be parsed must not raise a
// second error: the catch falls through to kRefused. {"detail": "Name taken"} gives Name taken,
// while {"detail": 5} or a JSON list gives kRefused.
QString detailOf(const QString &body) {
    try {
        const QJsonValue decoded = parseJsonValue(body);
        // toObject() gives an empty object for any other JSON type, so this lookup then yields an
        // undefined value instead of failing.
        const QJsonValue detail = decoded.toObject().value(QLatin1String("detail"));
        if (decoded.isObject() && detail.isString())
            return detail.toString();
    } catch (const std::exception &) {
    }
    return kRefused;
}

// Ids come from the server, but a path segment must never become more than one.
QString segment(const QString &id) {
    // "a/b" becomes "a%2Fb" and "?" becomes "%3F". The encoded bytes are plain ASCII, so
    // fromLatin1 loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

// The limit is always present and opens the query, which is why the cursor can be joined with "&".
// No cursor gives "?limit=100", the first page; the cursor "a+b" gives "?limit=100&cursor=a%2Bb".
QString pagedQuery(const std::optional<QString> &cursor) {
    QString query = QStringLiteral("?limit=%1").arg(PlaylistsRepository::kPageSize);
    if (cursor)
        query += QStringLiteral("&cursor=") + QString::fromLatin1(QUrl::toPercentEncoding(*cursor));
    return query;
}

// For the DELETE calls, which send no body to hold the version. 7 gives "?version=7" and no
// version gives an empty string. It brings its own "?", so it must be the only query on the path.
QString versionQuery(const std::optional<qint64> &version) {
    return version ? QStringLiteral("?version=%1").arg(*version) : QString();
}

// Without a version the member is left out altogether, not sent as null.
void insertVersion(OrderedJsonObject &body, const std::optional<qint64> &version) {
    if (version)
        body.insert(QStringLiteral("version"), QCborValue(*version));
}

} // namespace

PlaylistsRepository::PlaylistsRepository(QString baseUrl, std::chrono::milliseconds timeLimit)
    : m_baseUrl(std::move(baseUrl))
    , m_timeLimit(timeLimit) {}

// Succeeds on exactly one status: a 200 where 201 is expected counts as a refusal. Parameters are
// taken by value because the coroutine outlives the full expression that might have created them,
// and references could dangle across the wait.
QCoro::Task<PlaylistResult<QJsonObject>> PlaylistsRepository::_exchange(ExchangeCall call,
                                                                        QString token) {
    // Copied before the wait, as the catch block needs it afterwards. Nothing after the co_await
    // reads a member, so keep it that way when adding steps.
    const QString baseUrl = m_baseUrl;
    try {
        HttpRequest request;
        request.method = std::move(call.method);
        request.url = baseUrl + call.pathAndQuery;
        request.headers = {{"Authorization", QByteArrayLiteral("Bearer ") + token.toUtf8()}};
        // Only a call with a body announces a content type; GET and DELETE calls leave the body
        // empty.
        if (!call.body.isEmpty()) {
            request.headers.append(
                std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
            request.body = std::move(call.body);
        }
        request.timeLimit = m_timeLimit;
        const HttpResponse response = co_await sendRequest(std::move(request));
        // call.expected is still valid here, since only the method and body were moved out of
        // call. The status goes into the failure so that isConflict() can recognise a 409.
        if (response.status != call.expected)
            co_return PlaylistResult<QJsonObject>(AppFailure(detailOf(response.text)),
                                                  response.status);
        // A 204 has no body to parse, so an empty object stands for success. A call that wants a
        // record passes this same empty object on to its reader.
        if (response.text.isEmpty())
            co_return QJsonObject();
        co_return requireObject(parseJsonValue(response.text), QStringLiteral("the answer"));
    } catch (const std::exception &error) {
        // No status is given, so status() is 0 and isConflict() is false, even when the server
        // answered but its text could not be parsed.
        co_return AppFailure::fromError(error, baseUrl);
    }
}

// Turns the answer into a record; a malformed answer is a failure like any other.
template <class T, class Read>
static PlaylistResult<T> readAnswer(const PlaylistResult<QJsonObject> &answer,
                                    const QString &baseUrl, Read read) {
    // The failure is rebuilt because the result type changes. Dropping the status here would turn
    // it into 0 and hide a conflict from the caller.
    if (answer.isFailure())
        return PlaylistResult<T>(answer.failure(), answer.status());
    try {
        return read(answer.value());
    } catch (const std::exception &error) {
        // The server had already accepted the call at this point. After an edit, such a failure
        // therefore does not mean that the playlist is unchanged.
        return AppFailure::fromError(error, baseUrl);
    }
}

QCoro::Task<PlaylistResult<PlaylistPage>>
PlaylistsRepository::getPlaylists(std::optional<QString> cursor, QString token) {
    // The same copy is taken in each call that parses a record: the reader runs after the wait and
    // uses this local instead of the member.
    const QString baseUrl = m_baseUrl;
    ExchangeCall call{"GET", QStringLiteral("/playlists") + pagedQuery(cursor), {}, 200};
    const PlaylistResult<QJsonObject> answer =
        co_await _exchange(std::move(call), std::move(token));
    // Capturing by reference works because readAnswer runs the lambda at once, while the
    // coroutine's locals are still alive.
    co_return readAnswer<PlaylistPage>(answer, baseUrl, [&](const QJsonObject &map) {
        return PlaylistPage::fromMap(map, baseUrl);
    });
}

QCoro::Task<PlaylistResult<PlaylistModel>> PlaylistsRepository::getPlaylist(QString playlistId,
                                                                            QString token) {
    const QString baseUrl = m_baseUrl;
    ExchangeCall call{"GET", QStringLiteral("/playlists/") + segment(playlistId), {}, 200};
    const PlaylistResult<QJsonObject> answer =
        co_await _exchange(std::move(call), std::move(token));
    co_return readAnswer<PlaylistModel>(answer, baseUrl, [&](const QJsonObject &map) {
        return PlaylistModel::fromMap(map, baseUrl);
    });
}

QCoro::Task<PlaylistResult<PlaylistModel>> PlaylistsRepository::createPlaylist(QString name,
                                                                               QString token) {
    const QString baseUrl = m_baseUrl;
    const OrderedJsonObject body{{QStringLiteral("name"), name}};
    ExchangeCall call{"POST", QStringLiteral("/playlists"), body.toJson(), 201};
    const PlaylistResult<QJsonObject> answer =
        co_await _exchange(std::move(call), std::move(token));
    co_return readAnswer<PlaylistModel>(answer, baseUrl, [&](const QJsonObject &map) {
        return PlaylistModel::fromMap(map, baseUrl);
    });
}

QCoro::Task<PlaylistResult<PlaylistModel>>
PlaylistsRepository::renamePlaylist(QString playlistId, QString name, std::optional<qint64> version,
                                    QString token) {
    const QString baseUrl = m_baseUrl;
    OrderedJsonObject body{{QStringLiteral("name"), name}};
    insertVersion(body, version);
    ExchangeCall call{"PUT", QStringLiteral("/playlists/") + segment(playlistId), body.toJson(),
                      200};
    const PlaylistResult<QJsonObject> answer =
        co_await _exchange(std::move(call), std::move(token));
    co_return readAnswer<PlaylistModel>(answer, baseUrl, [&](const QJsonObject &map) {
        return PlaylistModel::fromMap(map, baseUrl);
    });
}

QCoro::Task<PlaylistResult<Unit>> PlaylistsRepository::deletePlaylist(QString playlistId,
                                                                      std::optional<qint64> version,
                                                                      QString token) {
    ExchangeCall call{"DELETE",
                      QStringLiteral("/playlists/") + segment(playlistId) + versionQuery(version),
                      {},
                      204};
    const PlaylistResult<QJsonObject> answer =
        co_await _exchange(std::move(call), std::move(token));
    // Success carries an empty object that is of no use to the caller, so only the failure and its
    // status are passed on.
    if (answer.isFailure())
        co_return PlaylistResult<Unit>(answer.failure(), answer.status());
    co_return Unit{};
}

QCoro::Task<PlaylistResult<PlaylistSongsPage>>
PlaylistsRepository::getPlaylistSongs(QString playlistId, std::optional<QString> cursor,
                                      QString token) {
    const QString baseUrl = m_baseUrl;
    ExchangeCall call{"GET",
                      QStringLiteral("/playlists/") + segment(playlistId) + "/songs" +
                          pagedQuery(cursor),
                      {},
                      200};
    const PlaylistResult<QJsonObject> answer =
        co_await _exchange(std::move(call), std::move(token));
    co_return readAnswer<PlaylistSongsPage>(answer, baseUrl, [&](const QJsonObject &map) {
        return PlaylistSongsPage::fromMap(map, baseUrl);
    });
}

QCoro::Task<PlaylistResult<PlaylistAddition>>
PlaylistsRepository::addSongs(QString playlistId, QStringList songIds, std::optional<int> position,
                              std::optional<qint64> version, QString token) {
    const QString baseUrl = m_baseUrl;
    OrderedJsonObject body{{QStringLiteral("song_ids"), QCborArray::fromStringList(songIds)}};
    // Tests for presence, not for zero: position 0 is sent and means the first place, while an
    // absent position adds no member.
    if (position)
        body.insert(QStringLiteral("position"), QCborValue(*position));
    insertVersion(body, version);
    ExchangeCall call{"POST", QStringLiteral("/playlists/") + segment(playlistId) + "/songs",
                      body.toJson(), 201};
    const PlaylistResult<QJsonObject> answer =
        co_await _exchange(std::move(call), std::move(token));
    co_return readAnswer<PlaylistAddition>(answer, baseUrl, [&](const QJsonObject &map) {
        // The playlist and the new entry ids are read from the same answer object.
        PlaylistAddition addition{PlaylistModel::fromMap(map, baseUrl), {}};
        // A missing member is undefined and so not an array. The throws here are caught in
        // readAnswer, so one bad id fails the whole result instead of returning a partial list.
        const QJsonValue ids = map.value(QLatin1String("entry_ids"));
        if (!ids.isArray())
            throw DataFormatError(
                QStringLiteral("The answer member \"entry_ids\" must be a list."));
        for (const QJsonValue &id : ids.toArray()) {
            if (!id.isString())
                throw DataFormatError(QStringLiteral("Each entry id must be a text."));
            addition.entryIds << id.toString();
        }
        return addition;
    });
}

QCoro::Task<PlaylistResult<PlaylistModel>>
PlaylistsRepository::moveEntry(QString playlistId, QString entryId, int position,
                               std::optional<qint64> version, QString token) {
    const QString baseUrl = m_baseUrl;
    OrderedJsonObject body{{QStringLiteral("position"), QCborValue(position)}};
    insertVersion(body, version);
    // Each id is encoded on its own, so the slashes between the segments stay separators.
    ExchangeCall call{
        "PUT", QStringLiteral("/playlists/") + segment(playlistId) + "/songs/" + segment(entryId),
        body.toJson(), 200};
    const PlaylistResult<QJsonObject> answer =
        co_await _exchange(std::move(call), std::move(token));
    co_return readAnswer<PlaylistModel>(answer, baseUrl, [&](const QJsonObject &map) {
        return PlaylistModel::fromMap(map, baseUrl);
    });
}

QCoro::Task<PlaylistResult<PlaylistModel>>
PlaylistsRepository::removeEntry(QString playlistId, QString entryId, std::optional<qint64> version,
                                 QString token) {
    const QString baseUrl = m_baseUrl;
    // Unlike deleting a playlist, this expects 200 and a body, because the answer holds the
    // updated playlist.
    ExchangeCall call{"DELETE",
                      QStringLiteral("/playlists/") + segment(playlistId) + "/songs/" +
                          segment(entryId) + versionQuery(version),
                      {},
                      200};
    const PlaylistResult<QJsonObject> answer =
        co_await _exchange(std::move(call), std::move(token));
    co_return readAnswer<PlaylistModel>(answer, baseUrl, [&](const QJsonObject &map) {
        return PlaylistModel::fromMap(map, baseUrl);
    });
}

PlaylistsRepositoryProvider::State PlaylistsRepositoryProvider::build() {
    // The time limit is left at its default, kRequestTimeLimit.
    return std::make_shared<PlaylistsRepository>(watch<ServerUrlProvider>());
}

} // namespace ostrel
