import QtQuick
import Ostrel

// The Library tab: the signed-in user's playlists and favourites.
SongsScreen {
    title: "Library"
    favorites: true
    emptyText: "No favorites yet. Tap the heart on a song to add it here."
    listHeader: PlaylistsSection {}
}
