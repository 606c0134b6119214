pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// One song of the rows: cover, name, subtitle, heart and play button. A tap opens it.
ListRow {
    id: row

    required property songModel song
    required property bool library
    required property int status
    required property bool selected

    signal playPressed()

    objectName: "songRow"
    highlighted: selected
    leftPadding: 16
    rightPadding: 8
    topPadding: 8
    bottomPadding: 8
    // Announced as the row reads: the song, then who sings it.
    Accessible.name: song.songName + ", " + song.artist

    function openContextMenu() {
        contextMenu.popup();
    }
    Keys.onMenuPressed: openContextMenu()

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: row.openContextMenu()
    }
    SongMenuLoader {
        id: contextMenu
        song: row.song
    }

    contentItem: RowLayout {
        spacing: 16

        CoverImage {
            Layout.preferredWidth: row.library ? 70 : 56
            Layout.preferredHeight: row.library ? 70 : 56
            url: row.song.thumbnailUrl
            songColor: row.song.color
            radius: row.library ? 35 : 8
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4

            Text {
                objectName: "rowTitle"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: row.song.songName
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 16
                font.bold: row.library
                color: AppTheme.textOnSurface
            }
            Text {
                objectName: "rowSubtitle"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: row.library ? row.song.artist
                                  : row.song.artist + " · " + Format.date(row.song.createdAt)
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 14
                color: AppTheme.tabInactive
            }
        }
        FavoriteButton {
            song: row.song
            size: 24
            activeColor: "#FF5252"
            icon: "favorite_border"
            activeIcon: "favorite"
        }
        RowPlayButton {
            status: row.status
            songColor: row.song.color
            onClicked: row.playPressed()
        }
    }
}
