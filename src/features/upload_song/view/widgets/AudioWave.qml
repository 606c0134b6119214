import QtQuick
import Ostrel

// The picked song: a music note and the file's name in a rounded, thinly bordered box.
Rectangle {
    id: root

    required property string path

    implicitHeight: row.implicitHeight + 32
    radius: 10
    color: "transparent"
    border.width: 1
    border.color: AppTheme.fieldBorder

    Row {
        id: row
        x: 16
        y: 16
        width: root.width - 32
        spacing: 12

        Text {
            id: note
            textFormat: Text.PlainText
            text: "music_note"
            color: AppTheme.accent
            font.family: AppTheme.iconFont
            font.pixelSize: 24
        }
        Text {
            objectName: "pickedSongName"
            textFormat: Text.PlainText
            anchors.verticalCenter: note.verticalCenter
            width: row.width - note.width - row.spacing
            text: FilePaths.fileName(root.path)
            color: AppTheme.textOnSurface
            font.pixelSize: 16
            elide: Text.ElideRight
        }
    }
}
