/*
 * Lets views read the current song and operate it without handling its holder. When the followed
 * holder changes, follow() moves the state connection to the new one; that and each later state
 * replacement emit songChanged, after which the getters read the holder afresh. The operations run
 * as detached coroutines that catch standard exceptions, and do nothing without a holder. Only a
 * failed playOrToggle() is reported by its own signal.
 */
#include "features/player/view/current_song_watch.h"

#include "core/state/detached_task.h"
#include "features/player/viewmodel/player_viewmodel.h"

#include <QCoro/QCoroTask>

namespace ostrel {

namespace {

// Runs an operation in the background and hands its failure text to `failed`.
QCoro::Task<> runReporting(QCoro::Task<> operation, QPointer<QObject> context,
                           std::function<void(const QString &)> failed) {
    // The operation may outlast the watch that started it. The callback captures that watch, so
    // `context` has to be checked before the call. With an empty callback the error is dropped.
    try {
        co_await std::move(operation);
    } catch (const std::exception &error) {
        if (context && failed)
            failed(QString::fromUtf8(error.what()));
    }
}

} // namespace

CurrentSongWatch::CurrentSongWatch(QObject *parent)
    : QmlHolderWatch(parent) {
    connect(this, &QmlHolderWatch::holderChanged, this, &CurrentSongWatch::follow);
}

HolderBase *CurrentSongWatch::resolve(StateContainer &container) {
    // Subscribed on the first call only: a second listener would make each playback error arrive
    // twice.
    if (!m_errors) {
        m_errors = container.listen<PlaybackErrorNotifier>(
            [this](const std::optional<PlaybackError> *, const std::optional<PlaybackError> &next) {
                // An empty value means there is no error to show, so it emits nothing.
                if (next)
                    Q_EMIT playbackError(next->message);
            });
    }
    return container.holder<CurrentSong>();
}

CurrentSong *CurrentSongWatch::current() const {
    // The cast is unchecked and relies on resolve() returning the CurrentSong holder.
    return static_cast<CurrentSong *>(currentHolder());
}

void CurrentSongWatch::follow() {
    // The old connection goes first, or a previous holder that is still alive would keep emitting
    // songChanged here.
    disconnect(m_connection);
    if (CurrentSong *holder = current())
        m_connection =
            connect(holder, &HolderBase::stateReplaced, this, &CurrentSongWatch::songChanged);
    Q_EMIT songChanged();
}

bool CurrentSongWatch::hasSong() const {
    const CurrentSong *holder = current();
    // The state is itself optional: a holder can have a state and still hold no song.
    return holder && holder->hasState() && holder->state().has_value();
}

SongModel CurrentSongWatch::song() const {
    // hasSong() has to be asked first, as the dereference needs a holder, a state and a song in
    // it.
    return hasSong() ? *current()->state() : SongModel();
}

void CurrentSongWatch::playOrToggle(const SongModel &song) {
    if (CurrentSong *holder = current())
        startDetached(runReporting(holder->playOrToggle(song), this,
                                   [this](const QString &error) {
                                       Q_EMIT playFailed(
                                           QStringLiteral("Could not play this song: ") + error);
                                   }),
                      "Playing a song");
}

void CurrentSongWatch::togglePlay() {
    if (CurrentSong *holder = current())
        startDetached(runReporting(holder->togglePlay(), this, {}), "Playing or pausing");
}

void CurrentSongWatch::seek(double positionMs) {
    // MediaDuration counts microseconds. Multiplying before the cast keeps fractions of a
    // millisecond: 1234.5 becomes 1234500.
    if (CurrentSong *holder = current())
        startDetached(
            runReporting(holder->seek(MediaDuration(qint64(positionMs * 1000))), this, {}),
            "Seeking");
}

void CurrentSongWatch::setVolume(double volume) {
    if (CurrentSong *holder = current())
        startDetached(runReporting(holder->setVolume(volume), this, {}), "Changing the volume");
}

void CurrentSongWatch::seekBy(double deltaMs) {
    if (CurrentSong *holder = current())
        startDetached(runReporting(holder->seekBy(MediaDuration(qint64(deltaMs * 1000))), this, {}),
                      "Seeking");
}

void CurrentSongWatch::changeVolumeBy(double delta) {
    if (CurrentSong *holder = current())
        startDetached(runReporting(holder->changeVolumeBy(delta), this, {}), "Changing the volume");
}

void CurrentSongWatch::toggleMute() {
    if (CurrentSong *holder = current())
        startDetached(runReporting(holder->toggleMute(), this, {}), "Muting");
}

} // namespace ostrel
