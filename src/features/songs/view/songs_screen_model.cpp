/*
 * Joins the song list, favorites, search text, selection and playback into the values a songs
 * screen shows for one scope. componentComplete finds the state container, then subscribe listens
 * to each source; a scope change subscribes anew, while a new search text only moves on to another
 * list. The callbacks store what they receive and call updateList, updatePlayback or
 * announceSelection, which work out the shown values and emit the signals. Playing or selecting a
 * song writes to the container's holders, and the effect comes back through these subscriptions.
 */
#include "features/songs/view/songs_screen_model.h"

#include "app/app_facade.h"
#include "core/state/detached_task.h"
#include "core/state/state_container.h"

#include "features/player/viewmodel/audio_player_viewmodel.h"
#include "features/player/viewmodel/play_queue_viewmodel.h"
#include "features/player/viewmodel/play_reporting.h"
#include "features/player/viewmodel/player_viewmodel.h"
#include "features/songs/viewmodel/favorites_viewmodel.h"
#include "features/songs/viewmodel/recently_played_viewmodel.h"
#include "features/songs/viewmodel/search_query_viewmodel.h"
#include "features/songs/viewmodel/selected_song_viewmodel.h"

namespace ostrel {

namespace {
// A few lines of a message at the list's width.
constexpr qsizetype kMaxShownErrorLength = 300;
} // namespace

SongsScreenModel::SongsScreenModel(QObject *parent)
    : QObject(parent) {}

SongsScreenModel::~SongsScreenModel() {
    // Members are destroyed before the QObject base cuts its connections, so the list is cut off
    // here first. Otherwise a stateReplaced sent in between would run updateList on members
    // already gone.
    disconnect(m_listConnection);
}

void SongsScreenModel::componentComplete() {
    m_container = StateContainer::fromObject(this);
    if (!m_container) {
        qWarning("SongsScreenModel: no state container attached to the QML engine");
        return;
    }
    subscribe();
}

void SongsScreenModel::setFavorites(bool favorites) {
    const SongScope scope = favorites ? SongScope::favorites : SongScope::all;
    if (scope == m_scope)
        return;
    m_scope = scope;
    Q_EMIT scopeChanged();
    // A scope set before componentComplete is only stored; subscribe picks it up once the
    // container is known.
    if (m_container)
        subscribe();
}

void SongsScreenModel::setEmptyText(const QString &text) {
    if (text == m_emptyText)
        return;
    m_emptyText = text;
    Q_EMIT listChanged();
}

void SongsScreenModel::setWide(bool wide) {
    if (wide == m_wide)
        return;
    m_wide = wide;
    Q_EMIT wideChanged();
    // highlightedId depends on the width, so the selection is announced although the song is the
    // same.
    announceSelection();
}

void SongsScreenModel::subscribe() {
    StateContainer &container = *m_container;
    m_searchText = container.read<SearchQuery>(m_scope);
    Q_EMIT searchTextChanged();
    m_searchSubscription = container.listen<SearchQuery>(
        [this](const QString *, const QString &text) {
            if (text == m_searchText)
                return;
            m_searchText = text;
            Q_EMIT searchTextChanged();
            followList();
        },
        m_scope);
    m_favoritesSubscription = container.listen<Favorites>(
        [this](const QHash<QString, bool> *, const QHash<QString, bool> &overrides) {
            m_overrides = overrides;
            updateList();
        },
        {}, true);
    if (m_scope == SongScope::all) {
        m_recentSubscription = container.listen<RecentlyPlayed>(
            [this](const QList<SongModel> *, const QList<SongModel> &songs) {
                m_recent.setSongs(songs);
            },
            {}, true);
    } else {
        // Outside the all scope nothing is listened to here: the listener left from that scope is
        // let go and the rows it filled are cleared.
        m_recentSubscription = Subscription();
        m_recent.setSongs({});
    }
    m_selectedSubscription = container.listen<SelectedSong>(
        [this](const std::optional<SongModel> *, const std::optional<SongModel> &song) {
            m_selected = song;
            announceSelection();
        },
        m_scope, true);
    m_current = container.read<CurrentSong>();
    m_currentSubscription = container.listen<CurrentSong>(
        [this](const std::optional<SongModel> *, const std::optional<SongModel> &song) {
            // An empty song leaves the selected one in place; only m_current and what is derived
            // from it change.
            m_current = song;
            // The detail pane follows playback, also when it was started elsewhere.
            if (song)
                m_container->holder<SelectedSong>(m_scope)->set(song);
            updatePlayback();
            announceSelection();
        });
    m_engineSubscription = container.listen<PlayerState>(
        [this](const AsyncState<EngineState> *, const AsyncState<EngineState> &state) {
            m_engine = state.value();
            updatePlayback();
        },
        {}, true);
    updatePlayback();
    // A screen made while a song plays shows that song until one is selected.
    announceSelection();
    followList();
}

void SongsScreenModel::updatePlayback() {
    const SongPlayback playback =
        m_current
            ? SongPlayback(m_current->id(), rowStatus(statusOf(*m_current, m_current, m_engine)))
            : SongPlayback();
    m_playback = playback;
    Q_EMIT playbackChanged();
}

void SongsScreenModel::followList() {
    disconnect(m_listConnection);
    // The new list is observed before the old one is let go, so that a list shared with
    // another view is never disposed in between.
    Subscription previous = std::move(m_listSubscription);
    // `previous` lets the old list go only when this method returns, after updateList has read the
    // new one.
    m_list = m_container->holder<SongList>(listKey());
    m_listSubscription = m_container->observeHolder(m_list);
    m_listConnection =
        connect(m_list, &HolderBase::stateReplaced, this, &SongsScreenModel::updateList);
    updateList();
}

void SongsScreenModel::updateList() {
    const SongList *list = m_list;
    // Until the list has a state, and when building it failed, the last rows and texts stay as
    // they were and no listChanged goes out.
    if (!list || !list->hasState() || list->buildError())
        return;
    const AsyncState<SongListState> &state = list->state();
    const QList<SongModel> loaded = state.value() ? state.value()->items : QList<SongModel>();
    const QList<SongModel> visible = ostrel::visibleSongs(loaded, m_scope, m_overrides);

    // The count passed is that of the visible songs, not of the loaded ones: 10 loaded with none
    // visible passes 0.
    m_area = listAreaOf(state, visible.size(), m_scope, m_searchText);
    // The server's message may be of any length; a few lines of it are shown.
    m_errorText = SongModel::shownText(state.errorMessage(), kMaxShownErrorLength);
    m_trailing = state.value() ? trailingEntryOf(*state.value(), m_scope) : TrailingEntry::None;
    m_hasMore = state.value() && state.value()->nextCursor.has_value();
    m_loadMoreError = SongModel::shownText(
        state.value() ? state.value()->loadMoreError.value_or(QString()) : QString(),
        kMaxShownErrorLength);
    // An error replaces the rows shown; a reload keeps them.
    m_all.setSongs(state.hasError() ? QList<SongModel>() : loaded);
    m_visible.setSongs(state.hasError() ? QList<SongModel>() : visible);
    Q_EMIT listChanged();
}

QString SongsScreenModel::highlightedId() const {
    if (!m_wide)
        return QString();
    const std::optional<SongModel> song = detailSongOrNone();
    return song ? song->id() : QString();
}

// selectionChanged goes out on every call, detailSongIdChanged only when the id differs from the
// last one announced, so playing the song already shown does not signal a new detail song.
void SongsScreenModel::announceSelection() {
    Q_EMIT selectionChanged();
    const std::optional<SongModel> song = detailSongOrNone();
    const QString id = song ? song->id() : QString();
    if (id != m_detailSongId) {
        m_detailSongId = id;
        Q_EMIT detailSongIdChanged();
    }
}

QColor SongsScreenModel::tint() const {
    // In the favorites scope the colour is fully transparent even while a song plays.
    if (m_scope == SongScope::all && m_current)
        return m_current->color();
    // The song's own hue fading out, rather than a fade through black.
    QColor clear = m_current ? m_current->color() : QColor(Qt::black);
    clear.setAlpha(0);
    return clear;
}

void SongsScreenModel::playSong(const SongModel &song, bool fromCarousel) {
    // The list the song was picked from becomes the queue: the loaded songs for the carousel, the
    // filtered rows otherwise.
    if (m_container)
        startDetached(_playSong(song, fromCarousel ? m_all.songs() : m_visible.songs()),
                      "Playing a song");
}

// The arguments are taken by value because the coroutine can outlive the caller's references, and
// the models' lists may change while it waits. The screen may be deleted meanwhile, so after
// co_await it is reached only through `self`.
QCoro::Task<> SongsScreenModel::_playSong(SongModel song, QList<SongModel> list) {
    QPointer<SongsScreenModel> self(this);
    StateContainer *container = m_container;
    container->holder<SelectedSong>(m_scope)->set(song);
    container->holder<PlayQueue>()->setQueue(list);
    const std::optional<QString> failure =
        co_await playOrToggleReporting(container->holder<CurrentSong>(), song);
    if (failure && self)
        Q_EMIT self->playFailed(*failure);
}

std::optional<SongModel> SongsScreenModel::detailSongOrNone() const {
    // A selected song wins; without one the song being played is shown.
    return m_selected ? m_selected : m_current;
}

void SongsScreenModel::openSong(const SongModel &song) {
    if (!m_container)
        return;
    // On a wide screen selecting the song is enough to show its details; otherwise the player page
    // opens with the song as its argument.
    if (m_wide)
        m_container->holder<SelectedSong>(m_scope)->set(song);
    else
        AppFacade::of(*m_container)
            ->router()
            ->push(QStringLiteral("/player"), QVariant::fromValue(song));
}

void SongsScreenModel::retry() {
    if (m_container)
        m_container->invalidate<SongList>(listKey());
}

void SongsScreenModel::loadMore() {
    if (m_list)
        startDetached(m_list->loadMore(), "Loading more songs");
}

void SongsScreenModel::refresh() {
    if (m_container)
        startDetached(refreshList(false), "Refreshing the songs");
}

void SongsScreenModel::refreshAll() {
    if (m_container)
        startDetached(refreshList(true), "Refreshing the songs");
}

QCoro::Task<> SongsScreenModel::refreshList(bool everyList) {
    QPointer<SongsScreenModel> self(this);
    // Overlapping refreshes are counted: two running give 2, the first to end leaves 1 and the
    // flag stays on, the second reaches 0 and clears it.
    ++m_refreshRuns;
    setRefreshing(true);
    if (everyList)
        m_container->invalidateAll<SongList>();
    // An exception must not skip the countdown below, or the refreshing flag would stay on.
    try {
        // Rebuilding this list at once also takes it off the pending rebuilds.
        co_await m_container->refresh<SongList>(listKey());
    } catch (const std::exception &) {
        // The list shows its error itself.
    }
    // The screen may have been deleted during the wait, and m_refreshRuns with it.
    if (!self)
        co_return;
    if (--m_refreshRuns == 0)
        setRefreshing(false);
}

void SongsScreenModel::setRefreshing(bool refreshing) {
    if (refreshing == m_refreshing)
        return;
    m_refreshing = refreshing;
    Q_EMIT refreshingChanged();
}

void SongsScreenModel::uploadSong() {
    if (m_container)
        AppFacade::of(*m_container)->router()->push(QStringLiteral("/upload"));
}

void SongsScreenModel::logOut() {
    if (m_container)
        AppFacade::of(*m_container)->logout();
}

} // namespace ostrel
