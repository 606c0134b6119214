#include "player_test_support.h"

#include <QJsonObject>

namespace ostrel::testing {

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
    [](QCoro::Task<> task, std::shared_ptr<Running> running) -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (...) {
            running->error = std::current_exception();
        }
        running->done = true;
    }(std::move(task), running);
    return running;
}

} // namespace ostrel::testing
