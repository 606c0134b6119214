#pragma once

#include "core/state/state_holder.h"
#include "features/playlists/model/playlist_model.h"
#include "features/playlists/repositories/playlists_repository.h"

#include <QList>
#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace ostrel {

// The signed-in account's playlists, newest first, all pages of them (an account holds
// at most a thousand). Removals show at once and come back if the server refuses them.
class Playlists : public AsyncNotifier<QList<PlaylistModel>> {
public:
    static constexpr auto kName = "playlistsProvider";

    // Creates the playlist and shows it first. The new playlist, or the failure's text.
    QCoro::Task<Result<PlaylistModel>> create(QString name);
    // Removes the playlist as the caller last saw it (its version): a playlist changed
    // meanwhile on another device is not removed, and the list is loaded again.
    // The failure's text, or nothing.
    QCoro::Task<std::optional<QString>> remove(PlaylistModel playlist);
    // Adds the songs at the end of the playlist, whatever it holds by now. The failure's
    // text, or nothing.
    QCoro::Task<std::optional<QString>> addSongs(QString playlistId, QStringList songIds);
    // Shows the server's newer record of a playlist of the list.
    void replace(const PlaylistModel &playlist);

protected:
    QCoro::Task<QList<PlaylistModel>> build() override;

private:
    void _setItems(QList<PlaylistModel> items);

    QSet<QString> m_removing;
};

} // namespace ostrel
