import QtQuick
import QtQuick.Controls
import Ostrel

// An icon button of the player surfaces: a glyph of the icon font, its tooltip on hover
// and on keyboard focus, hover and press feedback, and a visible focus ring. Return and
// Enter press it too.
ToolButton {
    id: control

    property string glyph
    property real glyphSize: 24
    property color glyphColor: "#FFFFFF"
    property string tip
    // The key that does the same anywhere in the window, shown in the tooltip.
    property string shortcut
    // Shows a progress indicator in place of the glyph.
    property bool busy: false

    focusPolicy: Qt.StrongFocus
    padding: 8
    implicitWidth: glyphSize + 2 * padding
    implicitHeight: glyphSize + 2 * padding

    contentItem: Text {
        textFormat: Text.PlainText
        text: control.glyph
        font.family: AppTheme.iconFont
        font.pixelSize: control.glyphSize
        color: control.glyphColor
        opacity: control.enabled ? 1 : 0.38
        visible: !control.busy
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    Accessible.name: tip

    ShortcutToolTip {
        objectName: "tooltip"
        text: control.tip
        shortcut: control.shortcut
        visible: control.tip !== "" && (control.hovered || control.visualFocus)
    }

    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    // Made only while busy: the ring is a shape drawn through a layer, and a button that
    // never waits (one on every row of the queue) would otherwise carry one hidden. The
    // loader gives the ring its size and colour: the component reaches none of this file's ids.
    Loader {
        id: ring
        anchors.centerIn: parent
        width: control.glyphSize
        height: control.glyphSize
        active: control.busy
        sourceComponent: Spinner {
            strokeWidth: 3
        }
    }
    Binding {
        target: ring.item
        property: "color"
        value: control.glyphColor
        when: ring.item !== null
    }
    FocusRing {
        shown: control.visualFocus
    }
}
