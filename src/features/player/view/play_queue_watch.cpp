/*
 * Mirrors the play queue into a list model and forwards the views' operations to its holder. A
 * changed holder leads to follow() and a replaced state to sync(), and both end in a refilled song
 * list followed by stateChanged. Operations that return a coroutine run detached with their
 * exceptions swallowed, while the others are direct calls. Without a holder the list is empty, the
 * flags have their defaults and operations do nothing.
 */
#include "features/player/view/play_queue_watch.h"

#include "core/state/detached_task.h"
#include "features/player/viewmodel/play_queue_viewmodel.h"

namespace ostrel {

namespace {

// Takes the task by value, so that it lives in this coroutine's frame until it finishes.
QCoro::Task<> runQuietly(QCoro::Task<> operation) {
    try {
        co_await std::move(operation);
    } catch (const std::exception &) {
        // The queue reports its own failures through the playback error holder.
    }
}

} // namespace

PlayQueueWatch::PlayQueueWatch(QObject *parent)
    : QmlHolderWatch(parent) {
    connect(this, &QmlHolderWatch::holderChanged, this, &PlayQueueWatch::follow);
}

HolderBase *PlayQueueWatch::resolve(StateContainer &container) {
    return container.holder<PlayQueue>();
}

PlayQueue *PlayQueueWatch::queue() const {
    return static_cast<PlayQueue *>(currentHolder());
}

void PlayQueueWatch::follow() {
    // Without this, a previous holder that is still alive would go on triggering sync().
    disconnect(m_connection);
    if (PlayQueue *holder = queue())
        m_connection = connect(holder, &HolderBase::stateReplaced, this, &PlayQueueWatch::sync);
    // Also runs when there is no holder, which clears the songs of the one followed before.
    sync();
}

void PlayQueueWatch::sync() {
    const PlayQueue *holder = queue();
    // The list is filled before the signal, so a handler of stateChanged finds songs, shuffle and
    // repeat from the same state.
    m_songs.setSongs(holder && holder->hasState() ? holder->state().songs() : QList<SongModel>());
    Q_EMIT stateChanged();
}

bool PlayQueueWatch::shuffle() const {
    const PlayQueue *holder = queue();
    return holder && holder->hasState() && holder->state().shuffle();
}

QString PlayQueueWatch::repeatName() const {
    const PlayQueue *holder = queue();
    // Until a state exists the name is that of the off mode, not an empty string.
    return holder && holder->hasState() ? holder->state().repeatName()
                                        : queueRepeatName(QueueRepeat::off);
}

void PlayQueueWatch::setQueue(const QList<SongModel> &songs) {
    if (PlayQueue *holder = queue())
        holder->setQueue(songs);
}

void PlayQueueWatch::setQueueFrom(SongListModel *model) {
    // QML can pass null for a model; the queue is then left as it is.
    if (model)
        setQueue(model->songs());
}

void PlayQueueWatch::next() {
    if (PlayQueue *holder = queue())
        startDetached(runQuietly(holder->next()), "Moving to the next song");
}

void PlayQueueWatch::previous() {
    if (PlayQueue *holder = queue())
        startDetached(runQuietly(holder->previous()), "Moving to the previous song");
}

void PlayQueueWatch::toggleShuffle() {
    if (PlayQueue *holder = queue())
        holder->toggleShuffle();
}

void PlayQueueWatch::cycleRepeat() {
    if (PlayQueue *holder = queue())
        holder->cycleRepeat();
}

void PlayQueueWatch::ensureContains(const SongModel &song) {
    if (PlayQueue *holder = queue())
        holder->ensureContains(song);
}

void PlayQueueWatch::playFromQueue(const SongModel &song) {
    if (PlayQueue *holder = queue())
        startDetached(runQuietly(holder->playFromQueue(song)), "Playing from the queue");
}

} // namespace ostrel
