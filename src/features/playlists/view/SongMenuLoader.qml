import QtQuick
import Ostrel

// A song's context menu and its picker, made when first asked for, so that rows stay
// light. The component is not bound to this file's context on purpose: Qt 6.4's Loader
// makes its item in a context of its own, which a bound component refuses.
Loader {
    id: loader

    property songModel song

    function popup() {
        active = true;
        // The item is the menu made from the component below.
        item.popup(); // qmllint disable type
    }
    function openPicker() {
        active = true;
        item.openPicker(); // qmllint disable type
    }

    active: false
    sourceComponent: SongContextMenu {
        song: loader.song // qmllint disable unqualified
    }
}
