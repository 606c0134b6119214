import QtQuick
import QtQuick.Controls
import Ostrel

// The account screens' button: a gradient box from the bottom-left to the top-right corner.
Item {
    id: root

    required property string buttonText
    signal tapped()

    width: 395
    height: 55

    Canvas {
        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d");
            ctx.reset();
            const gradient = ctx.createLinearGradient(0, height, width, 0);
            gradient.addColorStop(0, AppTheme.gradientStart);
            gradient.addColorStop(1, AppTheme.accent);
            ctx.fillStyle = gradient;
            ctx.roundedRect(0, 0, width, height, 7, 7);
            ctx.fill();
        }
    }
    Button {
        id: button
        objectName: "gradientButton"
        anchors.fill: parent
        flat: true
        hoverEnabled: true
        // The style insets its background; the feedback covers the whole gradient.
        topInset: 0
        bottomInset: 0
        text: root.buttonText
        font.pixelSize: 17
        font.weight: 600
        // The label as given; the style would capitalise it.
        font.capitalization: Font.MixedCase
        // The gradient shows as it is at rest; hover lightens it, a press more, and the
        // keyboard's focus draws a ring.
        background: Item {
            Rectangle {
                anchors.fill: parent
                radius: 7
                color: "#FFFFFF"
                opacity: button.down ? 0.24 : button.hovered ? 0.1 : 0
            }
            Rectangle {
                anchors.fill: parent
                radius: 7
                color: "transparent"
                border.width: 2
                border.color: "#FFFFFF"
                visible: button.visualFocus
            }
        }
        onClicked: root.tapped()
        // Desktop forms submit with Return on the focused button, not only with Space.
        Keys.onReturnPressed: root.tapped()
        Keys.onEnterPressed: root.tapped()
    }
}
