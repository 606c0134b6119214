import QtQuick
import QtQuick.Controls
import Ostrel

// Stands in for a screen that is still to be built, and says so.
Rectangle {
    id: placeholder

    required property string title

    color: AppTheme.background

    Column {
        anchors.centerIn: parent
        spacing: 12

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: placeholder.title
            color: AppTheme.textOnSurface
            font.pixelSize: 22
            font.weight: 700
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "This screen is not built yet."
            color: AppTheme.tabInactive
            font.pixelSize: 14
        }
        Button {
            objectName: "logOutButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Log out"
            flat: true
            onClicked: App.logout()
        }
    }
}
