import QtQuick
import Ostrel

// The keyboard focus indicator of a control: an accent ring around it.
Rectangle {
    id: ring

    // Bound to the control's visualFocus: shown for keyboard focus only.
    property bool shown: false

    anchors.fill: parent
    anchors.margins: 1
    radius: Math.min(width, height) / 2
    color: "transparent"
    border.color: AppTheme.accent
    border.width: 2
    visible: ring.shown
}
