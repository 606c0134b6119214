#pragma once

#include "core/state/state_holder.h"
#include "features/songs/model/song_model.h"
#include "features/songs/model/song_scope.h"

#include <optional>

namespace ostrel {

// The song in the detail pane of one scope's wide layout; none whenever it is created.
class SelectedSong : public StateHolder<std::optional<SongModel>> {
public:
    static constexpr auto kName = "selectedSongProvider";
    using Key = SongScope;

    explicit SelectedSong(SongScope scope)
        : m_scope(scope) {}

    void set(std::optional<SongModel> song) { setState(std::move(song)); }
    QString diagnosticName() const {
        return QStringLiteral("selectedSongProvider(") + toString(m_scope) + u')';
    }

protected:
    std::optional<SongModel> build() override { return std::nullopt; }

private:
    SongScope m_scope;
};

} // namespace ostrel
