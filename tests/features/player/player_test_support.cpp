/*
 * Supplies player tests with songs, background tasks and container overrides. Songs are either
 * made up from an id or fetched from the local server with a newly created account. Tasks run
 * detached and report through a shared Running, which the test can poll.
 */
#include "player_test_support.h"

#include "core/state/detached_task.h"
#include "testkit/accounts.h"

#include "core/state/blocking_wait.h"
#include "features/auth/repositories/auth_remote_repository.h"
#include "features/songs/repositories/songs_repository.h"
#include "support/local_server.h"

#include <QJsonObject>
#include <QUuid>

namespace ostrel::testing {

// Without a url the song gets a path built from its id plus a base address; a given url is used
// with an empty base.
SongModel songFor(const QString &id, const QString &url) {
    return SongModel::fromMap(
        QJsonObject{{QStringLiteral("id"), id},
                    {QStringLiteral("song_url"), url.isEmpty() ? "/media/" + id + ".mp3" : url},
                    {QStringLiteral("thumbnail_url"), "/media/" + id + ".png"},
                    {QStringLiteral("artist"), "Artist " + id},
                    {QStringLiteral("song_name"), "Song " + id}},
        url.isEmpty() ? QStringLiteral("http://music.test") : QString());
}

std::shared_ptr<Running> startTask(QCoro::Task<> task) {
    auto running = std::make_shared<Running>();
    // Task and state are parameters, not captures: a coroutine keeps its parameters in its frame,
    // while captures would die with the lambda.
    auto watch = [](QCoro::Task<> task, std::shared_ptr<Running> running) -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (...) {
            running->error = std::current_exception();
        }
        // Set last, so once `done` is true, a null `error` means success.
        running->done = true;
    };
    startDetached(watch(std::move(task), running), "A test's operation");
    return running;
}

// Any failure gives an empty list, and a short page fewer than `count` songs, so callers should
// check the size.
QList<SongModel> demoSongs(LocalServer &server, int count) {
    const testkit::Account account =
        testkit::createAccount(server.port(), QStringLiteral("Player"));
    if (account.token.isEmpty())
        return {};
    SongsRepository songs(server.baseUrl());
    const Result<SongPage> page =
        blockingWait(songs.getSongs(std::nullopt, QString(), SongScope::all, account.token));
    if (!page.isSuccess())
        return {};
    return page.value().items.mid(0, count);
}

std::vector<Override> withoutDeviceChannel(std::vector<Override> more) {
    std::vector<Override> overrides{
        Override::with<RemoteOutput>([](const NoKey &) { return new TestRemoteOutput; }),
        Override::with<RemotePlayback>([](const NoKey &) { return new TestRemotePlayback; })};
    for (Override &override : more)
        overrides.push_back(std::move(override));
    return overrides;
}

} // namespace ostrel::testing
