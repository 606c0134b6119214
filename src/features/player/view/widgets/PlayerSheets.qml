import QtQuick
import Ostrel

// The sound and queue sheets of a surface that shows player views. Each is made the first
// time it is opened, not with the surface: the wide Home shows a player view beside the
// list from the start, and both sheets, their lists and their menus made up a fifth of the
// screen's making. Once made, a sheet is kept, so that a sheet open while the song changes
// stays open over the next song's view.
Item {
    id: sheets

    // Null until first opened.
    property QtObject queueSheet: null
    property QtObject soundSheet: null

    function openQueue() {
        if (!queueSheet)
            queueSheet = make("QueueSheet.qml");
        queueSheet?.open();
    }
    function openSound() {
        if (!soundSheet)
            soundSheet = make("SoundSheet.qml");
        soundSheet?.open();
    }

    function make(file: string): QtObject {
        const component = Qt.createComponent(file);
        const sheet = component.createObject(sheets);
        if (!sheet)
            console.warn(file, component.errorString());
        return sheet;
    }
}
