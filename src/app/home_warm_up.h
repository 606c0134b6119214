#pragma once

#include "core/state/state_container.h"
#include "features/songs/viewmodel/song_list_viewmodel.h"

#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>

namespace ostrel {

// A signed-in start asks for Home's first page while the stored session is still being
// checked, and reads the covers of its first songs ahead as soon as the page is in.
// Otherwise the page waits for the shell and Home to be built, and the covers for Home's
// cards to be made: one round trip after another, each a line's delay away. The page is
// asked for with the stored token, as Home asks for it; when the check signs the user out,
// it is let go. The list is held until the check has settled and the screens it leads to
// have had their turn to take it over. A start without a stored token asks for nothing.
class HomeWarmUp : public QObject {
    Q_OBJECT
public:
    using ReadCoversAhead = std::function<void(const QList<QUrl> &)>;
    // The carousel's first cards, with the ones it makes ahead of the view.
    static constexpr int kCoversReadAhead = 6;

    HomeWarmUp(StateContainer &container, ReadCoversAhead readCoversAhead);

    bool holdsList() const { return bool(m_list); }

private:
    void pageChanged(const AsyncState<SongListState> &next);
    void sessionChanged(bool checking);

    ReadCoversAhead m_readCoversAhead;
    Subscription m_list;
    Subscription m_session;
    bool m_coversRead = false;
};

} // namespace ostrel
