#pragma once

#include "features/songs/repositories/songs_repository.h"

#include <QCoro/QCoroSignal>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSet>

#include <map>
#include <memory>
#include <vector>

namespace ostrel::testing {

// Opens held calls of the fake below.
class Gate : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void opened();
};

// A catalogue that answers what a test scripts: repeated ids, failures, and
// calls held open until the test releases them.
class FakeSongsRepository : public SongsRepository {
public:
    struct ListCall {
        std::optional<QString> cursor;
        QString query;
        SongScope scope;
        QString token;
    };
    struct FavoriteCall {
        bool favorite;
        QString songId;
        QString token;
    };

    FakeSongsRepository()
        : SongsRepository(QStringLiteral("http://fake.invalid")) {}

    static SongModel song(const QString &id, bool favorite = false) {
        return SongModel::fromMap(QJsonObject{{"id", id}, {"is_favorite", favorite}});
    }
    static SongPage page(const QStringList &ids, const std::optional<QString> &next = {}) {
        SongPage page;
        for (const QString &id : ids)
            page.items.append(song(id));
        // Copied only when set: moving a whole empty optional trips GCC 12's
        // maybe-uninitialized check at -O2.
        if (next)
            page.nextCursor = *next;
        return page;
    }
    // Ids prefix0 .. prefix(count-1).
    static QStringList ids(const QString &prefix, int count) {
        QStringList list;
        for (int i = 0; i < count; ++i)
            list << prefix + QString::number(i);
        return list;
    }

    // The answer for a cursor ("" is the first page).
    void setPage(const QString &cursor, Result<SongPage> answer) {
        m_pages.erase(cursor);
        m_pages.emplace(cursor, std::move(answer));
    }
    // Calls for this key ("" first page, a cursor, or "favorite:" + id) wait for release().
    // Each hold is released once: a signal awaited through qCoro must not fire
    // twice before the waiting coroutine has resumed.
    void hold(const QString &key) { m_gates[key] = std::make_unique<Gate>(); }
    void release(const QString &key) {
        auto found = m_gates.find(key);
        if (found == m_gates.end())
            return;
        Gate *gate = found->second.get();
        m_opened.push_back(std::move(found->second)); // the queued resumption needs it
        m_gates.erase(found);
        Q_EMIT gate->opened();
    }
    void setFavoriteFailure(std::optional<QString> failure) {
        m_favoriteFailure = std::move(failure);
    }

    QList<ListCall> listCalls;
    QList<FavoriteCall> favoriteCalls;

    QCoro::Task<Result<SongPage>> getSongs(std::optional<QString> cursor, QString query,
                                           SongScope scope, QString token) override {
        listCalls.append({cursor, query, scope, token});
        const QString key = cursor.value_or(QString());
        if (const auto gate = m_gates.find(key); gate != m_gates.end())
            co_await qCoro(gate->second.get(), &Gate::opened);
        const auto found = m_pages.find(key);
        if (found == m_pages.end())
            co_return AppFailure(QStringLiteral("no page for ") + key);
        co_return found->second;
    }

    QCoro::Task<Result<Unit>> setFavorite(bool favorite, QString songId, QString token) override {
        favoriteCalls.append({favorite, songId, token});
        if (const auto gate = m_gates.find(QStringLiteral("favorite:") + songId);
            gate != m_gates.end())
            co_await qCoro(gate->second.get(), &Gate::opened);
        if (m_favoriteFailure)
            co_return AppFailure(*m_favoriteFailure);
        co_return Unit{};
    }

private:
    std::map<QString, Result<SongPage>> m_pages;
    std::map<QString, std::unique_ptr<Gate>> m_gates;
    std::vector<std::unique_ptr<Gate>> m_opened;
    std::optional<QString> m_favoriteFailure;
};

} // namespace ostrel::testing
