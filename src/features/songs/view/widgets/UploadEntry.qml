import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// The list entry that leads to the upload screen.
ListRow {
    id: entry

    objectName: "uploadEntry"
    leftPadding: 16
    topPadding: 8
    bottomPadding: 8
    Accessible.name: "Upload New Song"

    contentItem: RowLayout {
        spacing: 16

        Rectangle {
            Layout.preferredWidth: 70
            Layout.preferredHeight: 70
            radius: 35
            color: AppTheme.secondaryContainer

            Text {
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: "add"
                font.family: AppTheme.iconFont
                font.pixelSize: 28
                color: AppTheme.textOnSecondaryContainer
            }
        }
        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: "Upload New Song"
            font.bold: true
            font.pixelSize: 16
            color: AppTheme.textOnSurface
        }
    }
}
