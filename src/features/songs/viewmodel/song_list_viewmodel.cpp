/*
 * Loads a song list page by page, following the server's cursor. Building fetches the first page;
 * loadMore marks the state as loading, fetches the page at the stored cursor and appends the songs
 * not yet shown. Both share one fetch that turns a missing token or a failed result into
 * HolderError, which build lets escape and loadMore stores beside the songs. The build counter
 * ties a late page to the list it was asked for.
 */
#include "features/songs/viewmodel/song_list_viewmodel.h"

#include "core/state/state_container.h"
#include "features/auth/repositories/auth_local_repository.h"

#include <QSet>

namespace ostrel {

SongListState SongListState::copyWith(bool isLoadingMore,
                                      std::optional<QString> loadMoreError) const {
    SongListState copy;
    copy.items = items;
    copy.nextCursor = nextCursor;
    copy.isLoadingMore = isLoadingMore;
    copy.loadMoreError = std::move(loadMoreError);
    return copy;
}

QString SongList::diagnosticName() const {
    return QStringLiteral("songListProvider(%1, %2)").arg(m_key.first, toString(m_key.second));
}

std::optional<QString> SongList::_token() {
    return read<AuthLocalRepositoryProvider>()->getToken();
}

// Takes all its input by value, so the suspended fetch needs nothing from a holder that may be
// disposed meanwhile.
QCoro::Task<SongPage> SongList::_fetch(std::shared_ptr<SongsRepository> repository,
                                       std::optional<QString> token, std::optional<QString> cursor,
                                       QString query, SongScope scope) {
    if (!token)
        throw HolderError(notLoggedInText());
    Result<SongPage> result =
        co_await repository->getSongs(std::move(cursor), std::move(query), scope, *token);
    if (result.isFailure())
        throw HolderError(result.failure().message());
    co_return std::move(result.value());
}

QCoro::Task<SongListState> SongList::build() {
    // Raised before the first suspension, so a loadMore still waiting for an older build sees
    // another number and drops its page.
    ++m_buildCounter;
    m_cursorsAsked.clear();
    std::shared_ptr<SongsRepository> repository = watch<SongsRepositoryProvider>();
    const SongPage page =
        co_await _fetch(std::move(repository), _token(), std::nullopt, m_key.first, m_key.second);
    co_return SongListState{page.items, page.nextCursor, false, std::nullopt};
}

QCoro::Task<> SongList::loadMore() {
    // The latest data, kept while a rebuild runs.
    const std::optional<SongListState> &latest = state().value();
    if (!latest || !latest->nextCursor || latest->isLoadingMore)
        co_return;
    // A copy, because the setAsyncState below replaces the state that latest refers to.
    const SongListState value = *latest;
    const int startedInBuild = m_buildCounter;
    m_cursorsAsked.insert(*value.nextCursor);
    setAsyncState(AsyncState<SongListState>::data(value.loadingMore()));

    const LiveGuard guard = liveGuard();
    std::optional<SongPage> page;
    std::optional<QString> error;
    try {
        page = co_await _fetch(read<SongsRepositoryProvider>(), _token(), value.nextCursor,
                               m_key.first, m_key.second);
    } catch (const HolderError &failure) {
        error = failure.message();
    }
    if (!guard.isLive() || m_buildCounter != startedInBuild)
        co_return;
    // A load-more started while a refresh was running must not write the old
    // list back over the refresh's first page.
    const std::optional<SongListState> &now = state().value();
    if (!now || !now->isLoadingMore)
        co_return;

    if (error) {
        // The cursor is unchanged, so a retry asks for the same page.
        setAsyncState(AsyncState<SongListState>::data(value.loadMoreFailed(*error)));
        co_return;
    }
    QSet<QString> loaded;
    loaded.reserve(value.items.size());
    for (const SongModel &song : value.items)
        loaded.insert(song.id());
    SongListState next;
    next.items = value.items;
    next.items.reserve(value.items.size() + page->items.size());
    // Repeats inside the new page are the server's to answer for; only songs
    // already shown are left out.
    for (const SongModel &song : page->items)
        if (!loaded.contains(song.id()))
            next.items.append(song);
    // With 20 songs shown, a page of nothing but repeats leaves the size at 20; that is an error
    // only if another cursor came with it. Without a cursor the list has simply ended.
    next.nextCursor = page->nextCursor;
    // A server that never moves on would otherwise be asked again at once, for ever.
    if (next.nextCursor &&
        (next.items.size() == value.items.size() || m_cursorsAsked.contains(*next.nextCursor)))
        next.loadMoreError = QString::fromLatin1(kNoProgressMessage);
    setAsyncState(AsyncState<SongListState>::data(std::move(next)));
}

} // namespace ostrel
