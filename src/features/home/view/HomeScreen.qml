import QtQuick
import Ostrel

// The Home tab: the whole catalogue.
SongsScreen {
    title: "Songs"
    favorites: false
    emptyText: "No songs yet. Upload one!"
}
