#pragma once

#include "core/state/state_holder.h"
#include "features/player/repositories/play_queue_local_repository.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace ostrel {

class AudioEngine;

// Keeps the signed-in user's queue, current song, position, shuffle and repeat in the
// store, so that the next run finds them (paused: nothing plays by itself). It writes on
// every change of the queue or the current song, when playback pauses, and while playing
// at most once per `kPlayingWriteInterval`; start-up writes once more at quit. Log-out
// forgets the stored queue and empties the one in memory. Its state is the id of the user
// whose queue it keeps.
class PlayQueueKeeper : public StateHolder<std::optional<QString>> {
public:
    static constexpr auto kName = "playQueueKeeperProvider";
    static constexpr bool kKeepAlive = true;
    static constexpr std::chrono::seconds kPlayingWriteInterval{5};

    // Writes what plays now; completes when the store has written it.
    QCoro::Task<> saveNow();
    // The restore of the stored queue that the session started, for tests.
    bool isRestoring() const { return m_restoring; }

protected:
    std::optional<QString> build() override;

private:
    std::optional<StoredQueue> _snapshot();
    void _save();
    void _onPosition();
    QCoro::Task<> _saveLater();
    QCoro::Task<> _restore(StoredQueue stored);
    // Whether the server no longer has the song (a failure to ask counts as having it).
    QCoro::Task<bool> _isGone(SongModel song);
    void _forget(const QString &userId);

    std::optional<QString> m_userId;
    bool m_restoring = false;
    bool m_writePending = false;
    bool m_wasPlaying = false;
};

} // namespace ostrel
