import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Ostrel

// The round play button over a card's cover: white on black at 54 per cent.
AbstractButton {
    id: button

    required property int status

    objectName: "cardPlayButton"
    implicitWidth: 40
    implicitHeight: 40
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Accessible.name: ToolTip.text
    ToolTip.text: status === SongsView.Stopped ? "Play" : "Pause"
    ToolTip.visible: hovered || visualFocus
    ToolTip.delay: 500

    background: Rectangle {
        radius: width / 2
        color: button.pressed ? Qt.rgba(0, 0, 0, 0.8)
                              : button.hovered ? Qt.rgba(0.15, 0.15, 0.15, 0.7) : Qt.rgba(0, 0, 0, 0.54)
        border.width: button.visualFocus ? 2 : 0
        border.color: AppTheme.accent
    }
    contentItem: Item {
        // Made only while waiting: every card would otherwise carry one.
        Loader {
            anchors.centerIn: parent
            active: button.status === SongsView.Waiting
            sourceComponent: BusyIndicator {
                running: true
                width: 20
                height: 20
                padding: 0
                Material.accent: "white"
            }
        }
        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            visible: button.status !== SongsView.Waiting
            text: button.status === SongsView.Playing ? "pause" : "play_arrow"
            font.family: AppTheme.iconFont
            font.pixelSize: 20
            color: "white"
        }
    }
}
