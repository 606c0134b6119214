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
    // The symbol gives way to the ring but keeps its place, so the row does not shift; a
    // disc hiding it would show as a blot on a highlighted row.
    glyphColor: status === SongsView.Waiting ? "transparent" : songColor

    // Made only while waiting: every row of a long list would otherwise carry one. The ring
    // takes the song's colour from the loader: Qt 6.4's Loader refuses an inline component
    // bound to this file, and an unbound one must not reach the file's ids.
    Loader {
        anchors.centerIn: parent
        active: button.status === SongsView.Waiting
        Material.accent: button.songColor
        sourceComponent: BusyIndicator {
            running: true
            width: 24
            height: 24
            padding: 0
        }
    }
}
