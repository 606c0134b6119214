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

    color: AppTheme.background
    focus: true

    CurrentSongWatch {
        id: current
        onSongChanged: {
            if (current.hasSong)
                screen.shownSong = current.song;
        }
    }

    // A view for another song starts afresh.
    onShownIdChanged: {
        body.active = false;
        body.active = true;
    }

    PlayerIconButton {
        objectName: "closeButton"
        x: 8
        y: 8
        z: 1
        glyph: "keyboard_arrow_down"
        glyphSize: 28
        tip: "Close"
        onClicked: App.router.pop()
    }

    Loader {
        id: body
        anchors.fill: parent
        sourceComponent: Component {
            PlayerView {
                song: screen.shownSong
            }
        }
    }

}
