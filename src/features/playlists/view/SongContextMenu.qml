import QtQuick
import QtQuick.Controls
import Ostrel

// A song's context menu and its "Add to playlist…" picker. Made when first asked for, so
// that rows stay light.
Item {
    id: root

    required property songModel song

    function popup() { menu.popup(); }
    // The picker straight away, for surfaces whose button says "Add to playlist…" itself.
    function openPicker() { picker.open(); }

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
