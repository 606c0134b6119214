import QtQuick
import QtQuick.Controls
import Ostrel

// The keyboard focus indicator of a control: an accent ring around it.
Rectangle {
    id: ring

    // The control whose keyboard focus it shows.
    property Control target

    anchors.fill: parent
    anchors.margins: 1
    radius: Math.min(width, height) / 2
    color: "transparent"
    border.color: AppTheme.accent
    border.width: 2
    visible: ring.target !== null && ring.target.visualFocus === true
}
