#include "app/home_warm_up.h"

#include "features/auth/repositories/auth_local_repository.h"
#include "features/auth/viewmodel/current_user_notifier.h"
#include "features/songs/viewmodel/song_list_viewmodel.h"

#include <QTimer>

namespace ostrel {

namespace {

// Home with an empty search: the whole catalogue.
const SongList::Key kHomeList{QString(), SongScope::all};

} // namespace

HomeWarmUp::HomeWarmUp(StateContainer &container, ReadCoversAhead readCoversAhead)
    : m_readCoversAhead(std::move(readCoversAhead)) {
    if (!container.read<AuthLocalRepositoryProvider>()->getToken())
        return;
    m_list = container.listen<SongList>(
        [this](const AsyncState<SongListState> *, const AsyncState<SongListState> &next) {
            pageChanged(next);
        },
        kHomeList, true);
    m_session = container.listen<CurrentUserNotifier>(
        [this](const AsyncState<std::optional<UserModel>> *,
               const AsyncState<std::optional<UserModel>> &next) {
            sessionChanged(next.isLoading());
        },
        {}, true);
}

void HomeWarmUp::pageChanged(const AsyncState<SongListState> &next) {
    if (m_coversRead || !next.hasValue())
        return;
    m_coversRead = true;
    QList<QUrl> covers;
    for (const SongModel &song : next.value()->items.mid(0, kCoversReadAhead))
        if (!song.thumbnailUrl().isEmpty())
            covers << QUrl(song.thumbnailUrl());
    if (m_readCoversAhead && !covers.isEmpty())
        m_readCoversAhead(covers);
}

void HomeWarmUp::sessionChanged(bool checking) {
    if (checking || !m_list)
        return;
    // The router moves on in the same change and Home takes the list over as it is made;
    // a user signed out leaves it to nobody, and it goes with the answer still to come.
    QTimer::singleShot(0, this, [this] {
        m_list.reset();
        m_session.reset();
    });
}

} // namespace ostrel
