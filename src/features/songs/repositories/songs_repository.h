#pragma once

#include "core/constants/server_constats.h"
#include "core/failure/failure.h"
#include "core/network/http_client.h"
#include "core/state/state_holder.h"
#include "features/songs/model/song_page.h"
#include "features/songs/model/song_scope.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace ostrel {

// A file chosen in the file-open dialog: its display name, its path when it has
// one, and otherwise its content on request.
struct PickedFile {
    QString name;
    std::optional<QString> path;
    std::function<QByteArray()> readBytes;
};

// The server's song endpoints: the paged list, favourites and the upload. Holds
// nothing but its base URL; every call takes the token and returns a Result.
class SongsRepository {
public:
    static constexpr int kPageSize = 20;
    // A page's answer up to this many characters is read on the calling thread, larger
    // ones on a worker: a full page of songs takes about 8,000, and reading 64 KiB takes
    // well under a millisecond.
    static constexpr qsizetype kReadInPlaceLength = 64 * 1024;

    explicit SongsRepository(QString baseUrl,
                             std::chrono::milliseconds timeLimit = kRequestTimeLimit);
    virtual ~SongsRepository() = default;

    const QString &baseUrl() const { return m_baseUrl; }

    virtual QCoro::Task<Result<SongPage>> getSongs(std::optional<QString> cursor, QString query,
                                                   SongScope scope, QString token);
    virtual QCoro::Task<Result<Unit>> setFavorite(bool favorite, QString songId, QString token);
    // Streams each file from disk when it has a path. No time limit: a large
    // file on a slow line may take long.
    virtual QCoro::Task<Result<QJsonObject>> uploadSong(QString artist, QString hexCode,
                                                        PickedFile audio, PickedFile thumbnail,
                                                        QString songName, QString token);
    // Whether the server still has a song's audio, asked for its first byte: false only when
    // it answers that there is no such file (404, 410); a failure when it cannot be reached
    // or answers anything else.
    virtual QCoro::Task<Result<bool>> hasAudio(QString songUrl);

    // The list's query text: limit, then q (trimmed, when not empty), favorites
    // (for that scope) and cursor (when given); a space is written as "+".
    static QString listQuery(const std::optional<QString> &cursor, const QString &query,
                             SongScope scope);
    // The "detail" text of an error body, or the shared fallback.
    static QString _errorMessage(const QString &body);

private:
    QString m_baseUrl;
    std::chrono::milliseconds m_timeLimit;
};

// A new repository on the current server address; disposed when unobserved.
class SongsRepositoryProvider : public StateHolder<std::shared_ptr<SongsRepository>> {
public:
    static constexpr auto kName = "songsRepositoryProvider";

protected:
    State build() override;
};

} // namespace ostrel
