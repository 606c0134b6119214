import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl

// A row of a list: the style's item delegate, with its ripple's clip rounded by one pixel.
// With square corners, the software renderer keeps a pixmap the size of the row's diagonal
// squared for each ripple, as long as the row lives: 2.5 MB for a row 800 pixels wide. Rows
// are many, and the software renderer is what the program picks where OpenGL runs on the CPU.
ItemDelegate {
    id: control

    background: Rectangle {
        implicitHeight: control.Material.delegateHeight
        color: control.highlighted ? control.Material.listHighlightColor : "transparent"

        Ripple {
            width: parent.width
            height: parent.height
            clip: visible
            clipRadius: 1
            pressed: control.pressed
            anchor: control
            active: enabled && (control.down || control.visualFocus || control.hovered)
            color: control.Material.rippleColor
        }
    }
}
