#pragma once

#include "core/state/state_holder.h"
#include "features/songs/model/song_model.h"

#include <QList>

namespace ostrel {

// The signed-in user's last played songs on this machine, most recent first.
class RecentlyPlayed : public StateHolder<QList<SongModel>> {
public:
    static constexpr auto kName = "recentlyPlayedProvider";
    static constexpr bool kKeepAlive = true;
    static constexpr int kLimit = 6;

    // Puts the song in front (once) and saves the list without waiting.
    // Nothing is recorded while nobody is signed in.
    void add(const SongModel &song);

protected:
    QList<SongModel> build() override;
};

} // namespace ostrel
