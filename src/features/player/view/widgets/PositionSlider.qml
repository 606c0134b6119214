import QtQuick
import QtQuick.Controls
import Ostrel

// The player's position slider: white track 4 high (the rest at 11.7 % opacity) and a
// white thumb of radius 8, without a highlight around the thumb.
Slider {
    id: slider

    // The place to show, in the units of `to`. The user's own moves change `value` and
    // would end a binding on it, so the place is a property of its own that sets `value`.
    // Set again when the range changes too: a place that arrives with a longer song, before
    // its new `to`, is clamped by the old range and would otherwise stay there.
    property real shownValue: 0
    onShownValueChanged: value = shownValue
    onToChanged: value = shownValue
    Component.onCompleted: value = shownValue

    focusPolicy: Qt.StrongFocus
    Accessible.name: "Position"
    implicitHeight: 32
    opacity: enabled ? 1 : 0.5

    background: Item {
        x: slider.leftPadding
        y: slider.topPadding + slider.availableHeight / 2 - 2
        width: slider.availableWidth
        height: 4
        Rectangle {
            anchors.fill: parent
            radius: 2
            color: Qt.rgba(1, 1, 1, 0.117)
        }
        Rectangle {
            width: slider.visualPosition * parent.width
            height: parent.height
            radius: 2
            color: "#FFFFFF"
        }
    }
    handle: Rectangle {
        x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
        y: slider.topPadding + slider.availableHeight / 2 - height / 2
        width: 16
        height: 16
        radius: 8
        color: "#FFFFFF"
        border.color: AppTheme.accent
        border.width: slider.visualFocus ? 2 : 0
        scale: slider.pressed ? 1.15 : slider.hovered ? 1.08 : 1
    }
}
