import QtQuick
import QtQuick.Shapes
import Ostrel

// A hue ring around a saturation (to the right) and value (upwards) square.
// Arrow keys: left and right turn the hue, up and down change the value;
// with Shift, left and right change the saturation.
Item {
    id: root

    property alias color: wheel.color
    property real ringWidth: 24
    readonly property real squareSide: (width / 2 - ringWidth - 8) * Math.SQRT2

    signal colorPicked(color color)

    implicitWidth: 240
    implicitHeight: 240
    activeFocusOnTab: true
    // While it has the focus the arrows are its own, not the player's seek and volume keys.
    readonly property bool takesArrowKeys: true
    Accessible.role: Accessible.ColorChooser
    Accessible.name: "Song colour"

    Keys.onLeftPressed: event => event.modifiers & Qt.ShiftModifier ? wheel.step(0, -0.05, 0)
                                                                    : wheel.step(5, 0, 0)
    Keys.onRightPressed: event => event.modifiers & Qt.ShiftModifier ? wheel.step(0, 0.05, 0)
                                                                     : wheel.step(-5, 0, 0)
    Keys.onUpPressed: wheel.step(0, 0, 0.05)
    Keys.onDownPressed: wheel.step(0, 0, -0.05)

    ColorWheel {
        id: wheel
        onColorPicked: color => root.colorPicked(color)
    }

    Shape {
        id: ring
        anchors.fill: parent
        layer.enabled: true
        layer.samples: 4

        ShapePath {
            strokeWidth: -1
            fillRule: ShapePath.OddEvenFill
            fillGradient: ConicalGradient {
                centerX: ring.width / 2
                centerY: ring.height / 2
                angle: 0
                GradientStop { position: 0 / 6; color: "#FF0000" }
                GradientStop { position: 1 / 6; color: "#FFFF00" }
                GradientStop { position: 2 / 6; color: "#00FF00" }
                GradientStop { position: 3 / 6; color: "#00FFFF" }
                GradientStop { position: 4 / 6; color: "#0000FF" }
                GradientStop { position: 5 / 6; color: "#FF00FF" }
                GradientStop { position: 6 / 6; color: "#FF0000" }
            }
            PathAngleArc {
                centerX: ring.width / 2; centerY: ring.height / 2
                radiusX: ring.width / 2; radiusY: ring.height / 2
                startAngle: 0; sweepAngle: 360
            }
            PathAngleArc {
                centerX: ring.width / 2; centerY: ring.height / 2
                radiusX: ring.width / 2 - root.ringWidth; radiusY: ring.height / 2 - root.ringWidth
                startAngle: 0; sweepAngle: 360
                moveToStart: true
            }
        }
    }
    MouseArea {
        objectName: "hueRing"
        anchors.fill: parent
        onPressed: mouse => { root.forceActiveFocus(); wheel.pickOnRing(mouse.x, mouse.y, width); }
        onPositionChanged: mouse => wheel.pickOnRing(mouse.x, mouse.y, width)
    }
    Rectangle {
        readonly property var centre: wheel.ringMarker(wheel.hue, root.width, root.ringWidth)
        x: centre.x - width / 2
        y: centre.y - height / 2
        width: root.ringWidth - 4
        height: width
        radius: width / 2
        color: wheel.hueColor
        border.width: 3
        border.color: "#FFFFFF"
    }

    // The square: the hue's pure colour faded to white on the left and to black at the bottom.
    Rectangle {
        id: square
        anchors.centerIn: parent
        width: root.squareSide
        height: root.squareSide
        color: wheel.hueColor
        border.width: root.activeFocus ? 2 : 0
        border.color: AppTheme.accent

        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: "#FFFFFFFF" }
                GradientStop { position: 1; color: "#00FFFFFF" }
            }
        }
        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                GradientStop { position: 0; color: "#00000000" }
                GradientStop { position: 1; color: "#FF000000" }
            }
        }
        Rectangle {
            x: wheel.saturation * square.width - width / 2
            y: (1 - wheel.value) * square.height - height / 2
            width: 16
            height: 16
            radius: 8
            color: wheel.color
            border.width: 3
            border.color: "#FFFFFF"
        }
        MouseArea {
            objectName: "saturationValueSquare"
            anchors.fill: parent
            onPressed: mouse => { root.forceActiveFocus(); wheel.pickInSquare(mouse.x, mouse.y, width); }
            onPositionChanged: mouse => wheel.pickInSquare(mouse.x, mouse.y, width)
        }
    }
}
