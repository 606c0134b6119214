import QtQuick
import QtQuick.Controls
import Ostrel

// A song's context menu. Made when first asked for, so that rows stay light.
Item {
    id: root

    required property songModel song

    function popup() { menu.popup(); }

    Menu {
        id: menu
        objectName: "songContextMenu"

        MenuItem {
            objectName: "addToPlaylistItem"
            text: "Add to playlist…"
            Accessible.name: text
            onTriggered: picker.open()
        }
    }
    AddToPlaylistDialog {
        id: picker
        song: root.song
    }
}
