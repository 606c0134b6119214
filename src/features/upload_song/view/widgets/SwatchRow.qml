pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Ostrel

// A wrapping row of round colour swatches; the chosen one is ringed.
Flow {
    id: root

    required property var colors
    property int selectedIndex: -1
    property real size: 40
    property string namePrefix: "swatch"

    signal picked(color color)

    spacing: 8

    Repeater {
        model: root.colors

        delegate: AbstractButton {
            id: swatch

            required property color modelData
            required property int index

            objectName: root.namePrefix + index
            width: root.size
            height: root.size
            hoverEnabled: true
            Accessible.name: ToolTip.text
            ToolTip.text: ColorPalette.hexText(modelData)
            ToolTip.visible: hovered
            ToolTip.delay: 500
            onClicked: root.picked(modelData)

            background: Rectangle {
                radius: width / 2
                color: swatch.modelData
                scale: swatch.pressed ? 0.9 : swatch.hovered ? 1.08 : 1
                border.width: swatch.visualFocus ? 3 : 1
                border.color: swatch.visualFocus ? AppTheme.accent : "#40FFFFFF"

                Behavior on scale { NumberAnimation { duration: 100 } }

                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    visible: swatch.index === root.selectedIndex
                    text: "check"
                    color: ColorPalette.markColorOn(swatch.modelData)
                    font.family: AppTheme.iconFont
                    font.pixelSize: 20
                }
            }
        }
    }
}
