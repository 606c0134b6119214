pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Ostrel

// The song's colour: Material primary colours with their shades, accent colours,
// or any colour on a wheel. Shows `color`; a choice is reported by colorPicked.
Column {
    id: root

    property color color
    // The picker shown: 0 primary, 1 accent, 2 wheel.
    property alias pickerIndex: tabs.currentIndex
    // The family whose shades are shown while the colour belongs to none.
    property int primaryFamily: 0
    property int accentFamily: 0

    readonly property int primaryIndex: ColorPalette.primaryIndexOf(color, primaryFamily)
    readonly property int accentIndex: ColorPalette.accentIndexOf(color, accentFamily)

    signal colorPicked(color color)

    spacing: 16

    Row {
        spacing: 12

        Rectangle {
            objectName: "colorPreview"
            width: 32
            height: 32
            radius: 16
            color: root.color
            border.width: 1
            border.color: "#40FFFFFF"
        }
        Text {
            objectName: "colorCode"
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: ColorPalette.hexText(root.color)
            color: AppTheme.textOnSurface
            font.pixelSize: 16
        }
    }

    TabBar {
        id: tabs
        width: Math.min(root.width, 360)
        background: Rectangle { color: "transparent" }

        TabButton { objectName: "primaryPickerTab"; text: "Primary" }
        TabButton { objectName: "accentPickerTab"; text: "Accent" }
        TabButton { objectName: "wheelPickerTab"; text: "Wheel" }
    }

    Column {
        objectName: "primaryPicker"
        visible: tabs.currentIndex === 0
        width: root.width
        spacing: 16

        SwatchRow {
            width: parent.width
            namePrefix: "primary"
            colors: ColorPalette.primaryColors()
            selectedIndex: ColorPalette.primaryIndexOf(root.color, -1)
            onPicked: color => { root.primaryFamily = ColorPalette.primaryIndexOf(color, 0);
                                 root.colorPicked(color); }
        }
        SwatchRow {
            id: primaryShades
            width: parent.width
            size: 32
            namePrefix: "primaryShade"
            colors: ColorPalette.primaryShades(root.primaryIndex)
            selectedIndex: ColorPalette.indexOfColor(colors, root.color)
            onPicked: color => root.colorPicked(color)
        }
    }

    Column {
        objectName: "accentPicker"
        visible: tabs.currentIndex === 1
        width: root.width
        spacing: 16

        SwatchRow {
            width: parent.width
            namePrefix: "accent"
            colors: ColorPalette.accentColors()
            selectedIndex: ColorPalette.accentIndexOf(root.color, -1)
            onPicked: color => { root.accentFamily = ColorPalette.accentIndexOf(color, 0);
                                 root.colorPicked(color); }
        }
        SwatchRow {
            width: parent.width
            size: 32
            namePrefix: "accentShade"
            colors: ColorPalette.accentShades(root.accentIndex)
            selectedIndex: ColorPalette.indexOfColor(colors, root.color)
            onPicked: color => root.colorPicked(color)
        }
    }

    ColorWheelView {
        objectName: "wheelPicker"
        visible: tabs.currentIndex === 2
        anchors.horizontalCenter: parent.horizontalCenter
        color: root.color
        onColorPicked: color => root.colorPicked(color)
    }
}
