/*
 * Pure functions that turn a list's loading state, the search text and playback into what the
 * songs screen draws. visibleSongs filters the loaded songs first; listAreaOf then chooses the
 * area from the count that is left, so a library whose songs are all hidden counts as empty.
 * Nothing is stored between calls.
 */
#include "features/songs/view/songs_screen_rules.h"

#include <cmath>

namespace ostrel {

QList<SongModel> visibleSongs(const QList<SongModel> &loaded, SongScope scope,
                              const QHash<QString, bool> &favoriteOverrides) {
    if (scope == SongScope::all)
        return loaded;
    QList<SongModel> visible;
    visible.reserve(loaded.size());
    // With A, B and C loaded and overrides B=false, C=true, A and C stay, in their loaded order.
    for (const SongModel &song : loaded)
        if (favoriteOverrides.value(song.id(), true))
            visible.append(song);
    return visible;
}

ListArea listAreaOf(const AsyncState<SongListState> &list, qsizetype visibleCount, SongScope scope,
                    const QString &searchText) {
    // The error is tested before the value, so it wins if the state carries both.
    if (list.hasError())
        return ListArea::Error;
    if (!list.hasValue())
        return ListArea::Loader;
    if (visibleCount > 0)
        return scope == SongScope::all && searchText.isEmpty() ? ListArea::HomePage
                                                               : ListArea::Rows;
    // A search without matches gets the centred text in either scope; only an unsearched library
    // offers the upload entry.
    if (scope == SongScope::all || !searchText.isEmpty())
        return ListArea::CentredText;
    return ListArea::EmptyLibrary;
}

QString emptyListText(const QString &searchText, const QString &emptyText) {
    if (searchText.isEmpty())
        return emptyText;
    return QStringLiteral("No songs match \"") + searchText + QStringLiteral("\".");
}

TrailingEntry trailingEntryOf(const SongListState &list, SongScope scope) {
    // The missing cursor is tested first: without a next page, a load-more error is not shown.
    if (!list.nextCursor)
        return scope == SongScope::favorites ? TrailingEntry::Upload : TrailingEntry::None;
    return list.loadMoreError ? TrailingEntry::LoadMoreError : TrailingEntry::Progress;
}

PlayStatus statusOf(const SongModel &song, const std::optional<SongModel> &current,
                    const std::optional<EngineState> &engine) {
    return playStatusOf(current && current->id() == song.id(), engine);
}

SongsScreenKinds::Status rowStatus(PlayStatus status) {
    switch (status) {
    case PlayStatus::playing:
        return SongsScreenKinds::Status::Playing;
    case PlayStatus::waiting:
        return SongsScreenKinds::Status::Waiting;
    case PlayStatus::stopped:
        break;
    }
    return SongsScreenKinds::Status::Stopped;
}

int recentlyPlayedColumns(qreal width) {
    const qreal step = SongsLayout::kTileMaxWidth + SongsLayout::kTileSpacing;
    // Rounding up keeps tiles within the maximum: width 408 gives 416 / 208 = 2 columns, 409
    // already gives 3. The 1e-9 stops floating-point noise from turning an exact fit into an extra
    // column, and qMax covers a width of zero or less.
    return qMax(1, int(std::ceil((width + SongsLayout::kTileSpacing) / step - 1e-9)));
}

} // namespace ostrel
