#pragma once

#include "core/state/state_holder.h"
#include "features/songs/model/song_model.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace ostrel {

// The favourite changes made since the current user last changed, by song id.
// A change shows at once, is sent to the server, and is undone if refused.
class Favorites : public StateHolder<QHash<QString, bool>> {
public:
    static constexpr auto kName = "favoritesProvider";
    static constexpr bool kKeepAlive = true;

    // The override for the song if there is one, else its record's value.
    static bool effectiveValue(const QHash<QString, bool> &overrides, const SongModel &song) {
        return overrides.value(song.id(), song.isFavorite());
    }
    bool isFavorite(const SongModel &song) const { return effectiveValue(state(), song); }

    // Flips the song's favourite value and sends it. Returns the failure's text,
    // or nothing on success or when a change of that song is already being sent.
    QCoro::Task<std::optional<QString>> toggle(SongModel song);

protected:
    QHash<QString, bool> build() override;

private:
    void _set(const QString &songId, bool value);

    QSet<QString> m_inFlight;
};

} // namespace ostrel
