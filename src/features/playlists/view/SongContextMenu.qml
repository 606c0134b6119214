import QtQuick
import QtQuick.Controls
import Ostrel

// A song's context menu and its "Add to playlist…" picker. Made when first asked for, so
// that rows stay light.
Item {
    id: root

    required property songModel song
    // What had the keyboard before the menu or picker: it has it again once they close,
    // so that a sheet beneath takes Escape and the arrows as before.
    property Item returnFocusTo: null

    function popup() {
        returnFocusTo = Window.activeFocusItem;
        menu.popup();
    }
    // The picker straight away, for surfaces whose button says "Add to playlist…" itself.
    function openPicker() {
        returnFocusTo = Window.activeFocusItem;
        picker.open();
    }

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
        onClosed: {
            if (root.returnFocusTo)
                root.returnFocusTo.forceActiveFocus();
        }
    }
}
