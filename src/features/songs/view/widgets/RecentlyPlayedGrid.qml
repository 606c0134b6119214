pragma ComponentBehavior: Bound
import QtQuick
import Ostrel

// The recently played songs as tiles, most recent first: as many columns as fit tiles at
// most 200 wide, each three times as wide as high. It is as tall as its rows and does not
// scroll by itself.
Grid {
    id: grid

    required property SongListModel songs

    signal open(songModel song)

    objectName: "recentlyPlayedGrid"
    columns: SongsLayout.gridColumns(width)
    spacing: 8
    readonly property real tileWidth: (width - (columns - 1) * spacing) / columns

    Repeater {
        model: grid.songs

        delegate: Rectangle {
            id: tile

            required property songModel song
            required property string songName

            objectName: "recentTile"
            width: grid.tileWidth
            height: grid.tileWidth / 3
            radius: 6
            color: hover.hovered ? "#2A2A2A" : "#1E1E1E"
            border.width: activeFocus ? 2 : 0
            border.color: AppTheme.accent
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: song.songName + ", " + song.artist
            Keys.onReturnPressed: grid.open(song)
            Keys.onEnterPressed: grid.open(song)

            HoverHandler {
                id: hover
                cursorShape: Qt.PointingHandCursor
            }
            TapHandler {
                onTapped: grid.open(tile.song)
            }

            Row {
                anchors.fill: parent
                spacing: 10

                CoverImage {
                    width: 56
                    height: tile.height
                    url: tile.song.thumbnailUrl
                    songColor: tile.song.color
                    radius: 4
                    corners: 9 // top left and bottom left
                    showNote: false
                }
                Text {
                    textFormat: Text.PlainText
                    width: tile.width - 56 - 20
                    anchors.verticalCenter: parent.verticalCenter
                    text: tile.songName
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.bold: true
                    font.pixelSize: 14
                    color: AppTheme.textOnSurface
                }
            }
        }
    }
}
