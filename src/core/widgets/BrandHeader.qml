import QtQuick
import Ostrel

Column {
    spacing: 0

    BrandLogo {
        size: 72
        anchors.horizontalCenter: parent.horizontalCenter
    }
    Item { width: 1; height: 10 }
    Text {
        textFormat: Text.PlainText
        anchors.horizontalCenter: parent.horizontalCenter
        text: "Ostrel Music"
        color: AppTheme.textOnSurface
        font.pixelSize: 22
        font.weight: 700
        font.letterSpacing: 0.5
    }
}
