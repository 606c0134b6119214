import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Ostrel

// A row's play button in the song's colour: a ring while the song is waiting, pause while
// it plays, play otherwise.
IconAction {
    id: button

    required property int status
    required property color songColor

    objectName: "rowPlayButton"
    glyph: status === SongsView.Playing ? "pause_circle_filled" : "play_circle_filled"
    tip: status === SongsView.Stopped ? "Play" : "Pause"
    glyphSize: 32
    glyphColor: songColor

    BusyIndicator {
        anchors.centerIn: parent
        visible: button.status === SongsView.Waiting
        running: visible
        width: 24
        height: 24
        padding: 0
        Material.accent: button.songColor
        z: 1
    }
    Rectangle {
        // Hides the symbol under the ring.
        anchors.centerIn: parent
        visible: button.status === SongsView.Waiting
        width: 34
        height: 34
        radius: 17
        color: AppTheme.background
    }
}
