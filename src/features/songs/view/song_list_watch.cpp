/*
 * Ties a search text and a scope to the SongList holder for that key and mirrors its state for
 * QML. A changed key calls rebind; when holderChanged arrives, follow moves the connection to the
 * new holder and sync copies its items into the list model. Flags and error texts are not stored
 * but read from the holder on each call, so stateChanged tells QML to read them again.
 */
#include "features/songs/view/song_list_watch.h"

#include "core/state/detached_task.h"

namespace ostrel {

SongListWatch::SongListWatch(QObject *parent)
    : QmlHolderWatch(parent) {
    connect(this, &QmlHolderWatch::holderChanged, this, &SongListWatch::follow);
}

void SongListWatch::setSearchText(const QString &text) {
    if (text == m_key.first)
        return;
    m_key.first = text;
    Q_EMIT keyChanged();
    rebind();
}

void SongListWatch::setFavorites(bool favorites) {
    const SongScope scope = favorites ? SongScope::favorites : SongScope::all;
    if (scope == m_key.second)
        return;
    m_key.second = scope;
    Q_EMIT keyChanged();
    rebind();
}

HolderBase *SongListWatch::resolve(StateContainer &container) {
    return container.holder<SongList>(m_key);
}

SongList *SongListWatch::list() const {
    return static_cast<SongList *>(currentHolder());
}

// The old connection is dropped first, so a list no longer followed cannot trigger sync. sync runs
// even without a holder, which empties the rows.
void SongListWatch::follow() {
    disconnect(m_connection);
    if (SongList *current = list())
        m_connection = connect(current, &HolderBase::stateReplaced, this, &SongListWatch::sync);
    sync();
}

void SongListWatch::sync() {
    const SongList *current = list();
    const bool usable = current && current->hasState() && current->state().value();
    m_songs.setSongs(usable ? current->state().value()->items : QList<SongModel>());
    Q_EMIT stateChanged();
}

bool SongListWatch::loading() const {
    const SongList *current = list();
    return !current || !current->hasState() || current->state().isLoading();
}

bool SongListWatch::hasData() const {
    const SongList *current = list();
    return current && current->hasState() && current->state().hasValue();
}

QString SongListWatch::errorText() const {
    const SongList *current = list();
    return current && current->hasState() ? current->state().errorMessage() : QString();
}

bool SongListWatch::hasMore() const {
    // hasData guards the chain: without a holder, a state and a value there is nothing to follow
    // these pointers to.
    return hasData() && list()->state().value()->nextCursor.has_value();
}

bool SongListWatch::isLoadingMore() const {
    return hasData() && list()->state().value()->isLoadingMore;
}

QString SongListWatch::loadMoreError() const {
    return hasData() ? list()->state().value()->loadMoreError.value_or(QString()) : QString();
}

void SongListWatch::loadMore() {
    if (SongList *current = list())
        startDetached(current->loadMore(), "Loading more songs");
}

void SongListWatch::refresh() {
    if (StateContainer *container = StateContainer::fromObject(this))
        container->invalidate<SongList>(m_key);
}

} // namespace ostrel
