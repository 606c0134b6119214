import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// One playlist of the Library: cover, name and how many songs. A tap opens it.
ItemDelegate {
    id: row

    required property playlistModel playlist

    objectName: "playlistRow"
    leftPadding: 16
    rightPadding: 16
    topPadding: 6
    bottomPadding: 6
    focusPolicy: Qt.StrongFocus
    Accessible.name: playlist.name + ", " + playlist.songCountText

    background: Rectangle {
        color: row.down ? "#22FFFFFF" : row.hovered ? "#11FFFFFF" : "transparent"
        border.width: row.visualFocus ? 2 : 0
        border.color: AppTheme.accent
        radius: 4
    }

    contentItem: RowLayout {
        spacing: 16

        CoverImage {
            Layout.preferredWidth: 56
            Layout.preferredHeight: 56
            url: row.playlist.coverUrl
            songColor: "#2C3446"
            radius: 8
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4

            Text {
                objectName: "playlistName"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: row.playlist.name
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 16
                font.bold: true
                color: AppTheme.textOnSurface
            }
            Text {
                objectName: "playlistCount"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: row.playlist.songCountText
                elide: Text.ElideRight
                font.pixelSize: 14
                color: AppTheme.tabInactive
            }
        }
    }
}
