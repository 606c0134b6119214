pragma ComponentBehavior: Bound
import QtQuick
import Ostrel

// The right-hand pane of the wide layout: the selected song (or else the current one) in
// a player view made afresh for each song, or "Select a song".
Item {
    id: pane

    required property SongsScreenModel screenModel

    Text {
        objectName: "selectSongText"
        textFormat: Text.PlainText
        anchors.centerIn: parent
        visible: !pane.screenModel.hasDetailSong
        text: "Select a song"
        font.pixelSize: 16
        color: AppTheme.tabInactive
    }

    // One view per song id: another song gives a fresh view.
    Repeater {
        model: pane.screenModel.hasDetailSong ? [pane.screenModel.detailSongId] : []

        delegate: PlayerView {
            width: pane.width
            height: pane.height
            song: pane.screenModel.detailSong
            sheets: hostSheets
        }
    }

    // The pane's, not a song's: they stay open while the song changes.
    PlayerSheets {
        id: hostSheets
    }
}
