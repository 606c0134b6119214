#pragma once

#include "core/state/state_holder.h"
#include "features/songs/model/song_page.h"
#include "features/songs/model/song_scope.h"
#include "features/songs/repositories/songs_repository.h"

#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

namespace ostrel {

// The songs of one list loaded so far, and the progress of loading more.
struct SongListState {
    QList<SongModel> items;
    // Absent once everything has been loaded.
    std::optional<QString> nextCursor;
    bool isLoadingMore = false;
    std::optional<QString> loadMoreError;

    // Same songs and cursor. The error is the one given, or none: an old error
    // is never carried over.
    SongListState copyWith(bool isLoadingMore,
                           std::optional<QString> loadMoreError = std::nullopt) const;
    // Same songs and cursor while the next page loads.
    SongListState loadingMore() const { return copyWith(true); }
    // Same songs and cursor after the next page failed to load.
    SongListState loadMoreFailed(const QString &error) const { return copyWith(false, error); }
};

// The paged song list for one search text in one scope: the first page when
// built, then further pages on loadMore. A page that arrives after the list was
// rebuilt or disposed is dropped.
class SongList : public AsyncNotifier<SongListState> {
public:
    static constexpr auto kName = "songListProvider";
    using Key = std::pair<QString, SongScope>;

    explicit SongList(Key key)
        : m_key(std::move(key)) {}

    const Key &key() const { return m_key; }
    // "songListProvider" followed by the pair, e.g. songListProvider(night, SongScope.all).
    QString diagnosticName() const;

    // Appends the next page, unless there is none or one is being loaded. A page that
    // adds no song, or leads back to a cursor already asked for, stops the loading with
    // kNoProgressMessage: only a retry asks again, never the view scrolling on its own.
    QCoro::Task<> loadMore();

    static constexpr auto kNoProgressMessage = "The server sent no further songs.";

protected:
    QCoro::Task<SongListState> build() override;

private:
    // One page for this list's text and scope; throws HolderError with the text to show.
    static QCoro::Task<SongPage> _fetch(std::shared_ptr<SongsRepository> repository,
                                        std::optional<QString> token, std::optional<QString> cursor,
                                        QString query, SongScope scope);
    std::optional<QString> _token();

    Key m_key;
    int m_buildCounter = 0;
    // The cursors asked for since the first page.
    QSet<QString> m_cursorsAsked;
};

} // namespace ostrel
