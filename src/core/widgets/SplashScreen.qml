import QtQuick
import QtQuick.Controls
import Ostrel

Rectangle {
    id: splash

    property real progress

    color: AppTheme.background

    Column {
        anchors.centerIn: parent
        spacing: 0
        scale: splash.progress
        opacity: Math.max(0, Math.min(1, splash.progress))

        BrandLogo {
            size: 128
            anchors.horizontalCenter: parent.horizontalCenter
        }
        Item { width: 1; height: 20 }
        Text {
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Ostrel Music"
            color: AppTheme.textOnSurface
            font.pixelSize: 26
            font.weight: 700
            font.letterSpacing: 0.5
        }
        Item { width: 1; height: 32 }
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 24
            height: 24
            padding: 0
            running: true
        }
    }

    NumberAnimation on progress {
        from: 0.85
        to: 1.0
        duration: 600
        easing.type: Easing.OutBack
        running: true
    }
}
