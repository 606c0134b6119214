import QtQuick
import Ostrel

// A song's context menu and its picker, made when first asked for, so that rows stay
// light. It is loaded from its file, not from a component here: the menu, the picker and
// their dialogs are then not even compiled until a menu is first opened, and a screen of
// rows starts without them.
Loader {
    id: loader

    property songModel song

    function popup() {
        make();
        // The item is the menu loaded from the file.
        item.popup(); // qmllint disable type
    }
    function openPicker() {
        make();
        item.openPicker(); // qmllint disable type
    }

    function make() {
        if (!item)
            setSource("SongContextMenu.qml", { song: loader.song });
    }

    // The row or view may be handed another song while its menu is kept.
    onSongChanged: {
        if (item)
            item.song = song; // qmllint disable type
    }
}
