#pragma once

#include "core/constants/server_constats.h"
#include "core/failure/failure.h"
#include "core/network/http_client.h"
#include "core/state/state_holder.h"
#include "features/playlists/model/playlist_model.h"

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace ostrel {

// A repository answer that keeps the server's status beside a refusal's text: a 409
// about the version means that another device changed the playlist, so the caller
// loads it again instead of only showing the text.
template <class T> class PlaylistResult : public Result<T> {
public:
    PlaylistResult(T value)
        : Result<T>(std::move(value)) {}
    PlaylistResult(AppFailure failure, int status = 0)
        : Result<T>(std::move(failure))
        , m_status(status) {}

    // The HTTP status of a refusal; 0 for success and for failures without an answer.
    int status() const { return m_status; }
    bool isConflict() const { return m_status == 409; }

private:
    int m_status = 0;
};

// The server's playlist endpoints. Holds nothing but its base URL; every call takes
// the token and returns a PlaylistResult whose failure carries the server's "detail"
// and status. An edit given the version it last saw is refused with 409 when the
// playlist changed since; without one it applies to the playlist as it is.
class PlaylistsRepository {
public:
    // The server's largest page: a playlist of a few hundred songs loads in a few calls.
    static constexpr int kPageSize = 100;

    explicit PlaylistsRepository(QString baseUrl,
                                 std::chrono::milliseconds timeLimit = kRequestTimeLimit);
    virtual ~PlaylistsRepository() = default;

    const QString &baseUrl() const { return m_baseUrl; }

    virtual QCoro::Task<PlaylistResult<PlaylistPage>> getPlaylists(std::optional<QString> cursor,
                                                                   QString token);
    virtual QCoro::Task<PlaylistResult<PlaylistModel>> getPlaylist(QString playlistId,
                                                                   QString token);
    virtual QCoro::Task<PlaylistResult<PlaylistModel>> createPlaylist(QString name, QString token);
    virtual QCoro::Task<PlaylistResult<PlaylistModel>>
    renamePlaylist(QString playlistId, QString name, std::optional<qint64> version, QString token);
    virtual QCoro::Task<PlaylistResult<Unit>>
    deletePlaylist(QString playlistId, std::optional<qint64> version, QString token);
    // A 409 here means the playlist changed between two pages: read it again from the start.
    virtual QCoro::Task<PlaylistResult<PlaylistSongsPage>>
    getPlaylistSongs(QString playlistId, std::optional<QString> cursor, QString token);
    // Adds the songs at `position` (the end when absent), in the order given.
    virtual QCoro::Task<PlaylistResult<PlaylistAddition>>
    addSongs(QString playlistId, QStringList songIds, std::optional<int> position,
             std::optional<qint64> version, QString token);
    virtual QCoro::Task<PlaylistResult<PlaylistModel>> moveEntry(QString playlistId,
                                                                 QString entryId, int position,
                                                                 std::optional<qint64> version,
                                                                 QString token);
    virtual QCoro::Task<PlaylistResult<PlaylistModel>>
    removeEntry(QString playlistId, QString entryId, std::optional<qint64> version, QString token);

private:
    // One call: what is sent, and the status it succeeds with.
    struct ExchangeCall {
        QByteArray method;
        QString pathAndQuery;
        QByteArray body;
        int expected = 200;
    };
    // Sends one call and reads the answer. GCC 12 destroys prvalue arguments of a co_await
    // expression twice, so callers build the call first and move it in.
    QCoro::Task<PlaylistResult<QJsonObject>> _exchange(ExchangeCall call, QString token);

    QString m_baseUrl;
    std::chrono::milliseconds m_timeLimit;
};

// A new repository on the current server address; disposed when unobserved.
class PlaylistsRepositoryProvider : public StateHolder<std::shared_ptr<PlaylistsRepository>> {
public:
    static constexpr auto kName = "playlistsRepositoryProvider";

protected:
    State build() override;
};

} // namespace ostrel
