import QtQuick
import QtQuick.Layouts
import Ostrel

// A row of the player's details card: a label above its value.
ColumnLayout {
    id: tile

    required property string label
    required property string value

    spacing: 2
    Layout.fillWidth: true
    Layout.leftMargin: 16
    Layout.rightMargin: 16
    Layout.topMargin: 8
    Layout.bottomMargin: 8

    Text {
        textFormat: Text.PlainText
        text: tile.label
        color: AppTheme.textOnSurface
        font.pixelSize: 16
    }
    Text {
        objectName: "infoValue"
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: tile.value
        color: "#B3FFFFFF"
        font.pixelSize: 14
        elide: Text.ElideRight
    }
}
