/*
 * Feeds a QML list of playlists from the shared `Playlists` holder and passes the user's actions
 * back to it. componentComplete finds the container and subscribes; before that, or when no
 * container is found, the actions do nothing. Creating and adding run as detached coroutines that
 * report through the snackbar, so the work can outlast the panel that began it.
 */
#include "features/playlists/view/playlists_panel_model.h"

#include "core/state/detached_task.h"
#include "core/state/state_container.h"
#include "core/widgets/snackbar_presenter.h"
#include "features/playlists/viewmodel/playlists_viewmodel.h"

#include <QPointer>

namespace ostrel {

PlaylistsPanelModel::PlaylistsPanelModel(QObject *parent)
    : QObject(parent) {}

void PlaylistsPanelModel::componentComplete() {
    m_container = StateContainer::fromObject(this);
    if (!m_container) {
        qWarning("PlaylistsPanelModel: no state container attached to the QML engine");
        return;
    }
    m_subscription = m_container->listen<Playlists>(
        [this](const AsyncState<QList<PlaylistModel>> *,
               const AsyncState<QList<PlaylistModel>> &state) {
            // A state without a value leaves the rows as they were. Loading and error text both
            // need the value to be missing: a failed reload that still carries the old list keeps
            // showing it, with loading false and the error text empty.
            if (state.value())
                m_rows.setPlaylists(*state.value());
            m_loading = !state.value() && !state.hasError();
            m_errorText = !state.value() && state.hasError() ? state.error()->message() : QString();
            Q_EMIT stateChanged();
        },
        {}, true);
}

void PlaylistsPanelModel::retry() {
    if (m_container)
        m_container->invalidate<Playlists>();
}

void PlaylistsPanelModel::createPlaylist(const QString &name) {
    if (m_container)
        startDetached(_create(name, std::nullopt), "creating a playlist");
}

void PlaylistsPanelModel::createWithSong(const QString &name, const SongModel &song) {
    if (m_container)
        startDetached(_create(name, song), "creating a playlist");
}

void PlaylistsPanelModel::addSong(const QString &playlistId, const QString &playlistName,
                                  const SongModel &song) {
    if (m_container)
        startDetached(_add(m_container, playlistId, playlistName, song), "adding to a playlist");
}

QCoro::Task<> PlaylistsPanelModel::_create(QString name, std::optional<SongModel> song) {
    // The panel can be deleted while the request runs. The container is therefore copied out
    // before the wait, and afterwards the panel is reached only through this pointer, which turns
    // null with it.
    QPointer<PlaylistsPanelModel> self(this);
    StateContainer *container = m_container;
    const Result<PlaylistModel> created = co_await container->holder<Playlists>()->create(name);
    if (created.isFailure()) {
        showSnackbar(*container, created.failure().message());
        co_return;
    }
    if (self)
        Q_EMIT self->created(created.value());
    if (!song) {
        showSnackbar(*container,
                     QStringLiteral("Created \"%1\".").arg(created.value().shownName()));
        co_return;
    }
    // The panel may be gone by now (the picker closed); the song still goes in.
    QString id = created.value().id();
    QString shownName = created.value().shownName();
    SongModel added = *song;
    co_await _add(container, std::move(id), std::move(shownName), std::move(added));
}

// Static, with the texts and the song taken by value: they live in the coroutine until the answer
// is in, whether or not a panel still exists.
QCoro::Task<> PlaylistsPanelModel::_add(StateContainer *container, QString playlistId,
                                        QString playlistName, SongModel song) {
    const QStringList songIds{song.id()};
    const std::optional<QString> failure =
        co_await container->holder<Playlists>()->addSongs(playlistId, songIds);
    QString message = QStringLiteral("Added to \"%1\".").arg(playlistName);
    if (failure)
        message = *failure;
    showSnackbar(*container, message);
}

} // namespace ostrel
