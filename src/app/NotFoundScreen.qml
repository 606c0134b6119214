import QtQuick
import QtQuick.Controls
import Ostrel

// A location that matches no route.
Rectangle {
    id: notFound

    required property string location

    color: AppTheme.background

    Column {
        anchors.centerIn: parent
        spacing: 12

        Text {
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Page Not Found"
            color: AppTheme.textOnSurface
            font.pixelSize: 22
        }
        Text {
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: notFound.location
            color: AppTheme.tabInactive
            font.pixelSize: 14
        }
        Button {
            objectName: "homeButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Home"
            // "/" is no screen of its own; the redirects turn "/home" into the right
            // place for a signed-out user too.
            onClicked: App.router.go("/home")
        }
    }
}
