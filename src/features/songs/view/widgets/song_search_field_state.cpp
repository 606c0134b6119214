/*
 * Holds the text of the search field and passes it to the scope's SearchQuery once typing pauses,
 * or at once on submit or clear. Each of these paths ends in apply(), which cancels the waiting
 * timer before it writes, so a text isn't applied a second time later.
 */
#include "features/songs/view/widgets/song_search_field_state.h"

#include "core/state/state_container.h"
#include "features/songs/viewmodel/search_query_viewmodel.h"

namespace ostrel {

SongSearchFieldState::~SongSearchFieldState() {
    // The timer's callback captures this, so it is cancelled before the members go.
    m_pending.reset();
}

void SongSearchFieldState::componentComplete() {
    m_container = StateContainer::fromObject(this);
    if (!m_container) {
        qWarning("SongSearchFieldState: no state container attached to the QML engine");
        return;
    }
    m_query = m_container->observe<SearchQuery>(m_scope);
    m_text = m_container->read<SearchQuery>(m_scope);
    Q_EMIT textChanged();
}

void SongSearchFieldState::setFavorites(bool favorites) {
    const SongScope scope = favorites ? SongScope::favorites : SongScope::all;
    if (scope == m_scope)
        return;
    m_scope = scope;
    Q_EMIT favoritesChanged();
    if (m_container) {
        // A timer left running would write the old scope's text into the new scope's query.
        m_pending.reset();
        m_query = m_container->observe<SearchQuery>(m_scope);
        m_text = m_container->read<SearchQuery>(m_scope);
        Q_EMIT textChanged();
    }
}

void SongSearchFieldState::setText(const QString &text) {
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT textChanged();
    if (!m_container)
        return;
    m_pending.reset();
    // Each edit restarts the wait, and the callback reads m_text when it fires: "a" then "ab"
    // within kQuietTime applies only "ab".
    m_pending =
        m_container->read<SearchTimersProvider>()->start(kQuietTime, [this] { apply(m_text); });
}

void SongSearchFieldState::submit() {
    apply(m_text);
}

void SongSearchFieldState::clear() {
    if (!m_text.isEmpty()) {
        m_text.clear();
        Q_EMIT textChanged();
    }
    apply(QString());
}

void SongSearchFieldState::apply(const QString &text) {
    m_pending.reset();
    if (!m_container)
        return;
    SearchQuery *query = m_container->holder<SearchQuery>(m_scope);
    const QString trimmed = text.trimmed();
    // Only the query is trimmed, the field keeps its spaces; typing a space after "abc" leaves the
    // query unchanged and sets nothing.
    if (query->state() != trimmed)
        query->set(trimmed);
}

} // namespace ostrel
