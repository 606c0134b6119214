pragma ComponentBehavior: Bound
import QtQuick
import Ostrel

// The screen behind "/player": the song it was opened with, then whatever becomes the
// current song, each in a fresh view.
Rectangle {
    id: screen
    objectName: "playerScreen"

    // The navigation's extra value: the song to show first.
    required property songModel routeExtra
    property songModel shownSong: routeExtra
    readonly property string shownId: shownSong.id

    // Only changes after the screen appeared count; the song it opened with comes first.
    property bool following: false

    color: AppTheme.background
    focus: true
    Component.onCompleted: following = true

    CurrentSongWatch {
        id: current
        onSongChanged: {
            if (screen.following && current.hasSong)
                screen.shownSong = current.song;
        }
    }

    // The top bar: transparent, no shadow, its one button leading; the body starts below
    // it, so the button never covers the artwork however narrow the window.
    Item {
        id: topBar
        objectName: "playerTopBar"
        width: screen.width
        height: 56

        PlayerIconButton {
            objectName: "closeButton"
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            glyph: "keyboard_arrow_down"
            glyphSize: 28
            tip: "Close"
            onClicked: App.router.pop()
        }
    }

    // One view per song id: another song gets a fresh view.
    Repeater {
        model: [screen.shownId]
        delegate: PlayerView {
            y: topBar.height
            width: screen.width
            height: screen.height - topBar.height
            song: screen.shownSong
            sheets: hostSheets
        }
    }

    // The screen's, not a song's: they stay open while the song changes.
    PlayerSheets {
        id: hostSheets
    }
}
