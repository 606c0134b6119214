import QtQuick
import QtQuick.Controls
import Ostrel

// One card of the carousel: the cover with its play button, the name and the artist.
// A tap anywhere but on the play button opens the song.
Item {
    id: card

    required property songModel song
    required property int status

    signal tapped()
    signal playPressed()

    objectName: "songCard"
    width: 180
    implicitHeight: column.implicitHeight
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: song.songName + ", " + song.artist
    Keys.onReturnPressed: card.tapped()
    Keys.onEnterPressed: card.tapped()
    Keys.onSpacePressed: card.playPressed()

    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        onTapped: card.tapped()
    }

    Column {
        id: column
        spacing: 6

        Item {
            width: 180
            height: 180

            CoverImage {
                anchors.fill: parent
                url: card.song.thumbnailUrl
                songColor: card.song.color
                radius: 7
                noteSize: 48
            }
            Rectangle {
                anchors.fill: parent
                radius: 7
                color: "white"
                opacity: hover.hovered ? 0.08 : 0
                border.width: card.activeFocus ? 2 : 0
                border.color: AppTheme.accent
            }
            CardPlayButton {
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 8
                status: card.status
                onClicked: card.playPressed()
            }
        }
        Text {
            objectName: "cardSongName"
            textFormat: Text.PlainText
            width: 180
            text: card.song.songName
            elide: Text.ElideRight
            maximumLineCount: 1
            font.bold: true
            font.pixelSize: 15
            color: AppTheme.textOnSurface
        }
        Text {
            textFormat: Text.PlainText
            width: 180
            text: card.song.artist
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 13
            color: AppTheme.tabInactive
        }
    }
}
