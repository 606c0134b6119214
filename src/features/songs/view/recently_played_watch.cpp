/*
 * Keeps a list model in step with the RecentlyPlayed state by subscribing once QML has completed
 * the element; without a state container it logs a warning and the list stays empty.
 */
#include "features/songs/view/recently_played_watch.h"

#include "core/state/state_container.h"
#include "features/songs/viewmodel/recently_played_viewmodel.h"

namespace ostrel {

void RecentlyPlayedWatch::componentComplete() {
    StateContainer *container = StateContainer::fromObject(this);
    if (!container) {
        qWarning("RecentlyPlayedWatch: no state container attached to the QML engine");
        return;
    }
    m_subscription = container->listen<RecentlyPlayed>(
        [this](const QList<SongModel> *, const QList<SongModel> &songs) {
            m_songs.setSongs(songs);
        },
        {}, true);
}

} // namespace ostrel
