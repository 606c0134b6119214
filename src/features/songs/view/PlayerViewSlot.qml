import QtQuick
import Ostrel

// Stands in for the player view in the detail pane until that view is built: the song's
// cover, name and artist.
Item {
    id: slot

    required property songModel song

    objectName: "playerViewSlot"

    Column {
        anchors.centerIn: parent
        spacing: 16

        CoverImage {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 280
            height: 280
            url: slot.song.thumbnailUrl
            songColor: slot.song.color
            radius: 12
            noteSize: 72
        }
        Text {
            objectName: "detailSongName"
            anchors.horizontalCenter: parent.horizontalCenter
            text: slot.song.songName
            font.pixelSize: 22
            font.bold: true
            color: AppTheme.textOnSurface
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: slot.song.artist
            font.pixelSize: 15
            color: AppTheme.tabInactive
        }
    }
}
