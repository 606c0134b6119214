import QtQuick
import QtQuick.Controls
import Ostrel

// A choice chip: outlined, filled in the secondary container colour when chosen.
AbstractButton {
    id: chip

    checkable: false
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    padding: 8
    leftPadding: 12
    rightPadding: 12
    implicitWidth: label.implicitWidth + leftPadding + rightPadding + (checked ? 20 : 0)
    implicitHeight: 32

    Keys.onReturnPressed: clicked()
    Accessible.role: Accessible.RadioButton

    background: Rectangle {
        radius: 8
        color: chip.checked ? AppTheme.secondaryContainer
                            : chip.pressed ? "#33FFFFFF" : chip.hovered ? "#1AFFFFFF" : "transparent"
        border.color: chip.visualFocus ? AppTheme.accent : chip.checked ? AppTheme.secondaryContainer : "#8A8A8A"
        border.width: chip.visualFocus ? 2 : 1
    }
    // Ids inside make the control build this at once rather than on demand; it is shown at once anyway.
    contentItem: Row { // qmllint disable deferred-property-id
        spacing: 4
        Text {
            textFormat: Text.PlainText
            visible: chip.checked
            text: "check"
            font.family: AppTheme.iconFont
            font.pixelSize: 16
            color: AppTheme.textOnSecondaryContainer
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            id: label
            textFormat: Text.PlainText
            text: chip.text
            font.pixelSize: 14
            color: AppTheme.textOnSurface
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
