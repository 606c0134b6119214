/*
 * Keeps a button's favourite flag in step with the shared overrides and sends its clicks to the
 * Favorites holder. Both a new song and a change in the overrides lead to update(), which
 * recomputes the flag. A click doesn't touch the flag itself: runToggle awaits the holder, and the
 * new value comes back through the subscription.
 */
#include "features/songs/view/widgets/favorite_button_state.h"

#include "core/state/detached_task.h"
#include "core/state/state_container.h"
#include "features/songs/viewmodel/favorites_viewmodel.h"

#include <QPointer>

namespace ostrel {

namespace {

// The pointers are guarded because either object may be destroyed while the coroutine is
// suspended; the song is taken by value so that it lives in the coroutine's frame.
QCoro::Task<> runToggle(QPointer<FavoriteButtonState> button, QPointer<Favorites> favorites,
                        SongModel song) {
    if (!favorites)
        co_return;
    const std::optional<QString> failure = co_await favorites->toggle(std::move(song));
    // Only a button that is still shown reports it.
    if (failure && button)
        Q_EMIT button->failed(QStringLiteral("Could not change the favorite: ") + *failure);
}

} // namespace

QString FavoriteButtonState::tooltipFor(bool favorite) {
    return favorite ? QStringLiteral("Remove from favorites") : QStringLiteral("Add to favorites");
}

QColor FavoriteButtonState::iconColor(bool favorite, const QVariant &color,
                                      const QColor &activeColor, const QColor &fallback) {
    if (favorite)
        return activeColor;
    // An undefined or null QML value counts as no colour, and so does one that doesn't convert to
    // a valid QColor.
    if (color.isValid() && !color.isNull()) {
        const QColor given = color.value<QColor>();
        if (given.isValid())
            return given;
    }
    return fallback;
}

void FavoriteButtonState::componentComplete() {
    // Must be set before the update() below, which does nothing until then; a song assigned during
    // QML creation is therefore evaluated here.
    m_complete = true;
    StateContainer *container = StateContainer::fromObject(this);
    if (!container) {
        qWarning("FavoriteButtonState: no state container attached to the QML engine");
        return;
    }
    m_subscription = container->listen<Favorites>(
        [this](const QHash<QString, bool> *, const QHash<QString, bool> &) { update(); });
    update();
}

void FavoriteButtonState::setSong(const SongModel &song) {
    m_song = song;
    Q_EMIT songChanged();
    update();
}

void FavoriteButtonState::update() {
    if (!m_complete)
        return;
    StateContainer *container = StateContainer::fromObject(this);
    if (!container)
        return;
    const bool value = Favorites::effectiveValue(container->read<Favorites>(), m_song);
    // The subscription isn't limited to this song, so changes to other songs' overrides end here
    // without a signal.
    if (value == m_favorite)
        return;
    m_favorite = value;
    Q_EMIT favoriteChanged();
}

void FavoriteButtonState::toggle() {
    StateContainer *container = StateContainer::fromObject(this);
    if (!container)
        return;
    startDetached(runToggle(this, container->holder<Favorites>(), m_song), "Changing a favourite");
}

} // namespace ostrel
