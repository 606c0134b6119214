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
        anchors.fill: parent
        flat: true
        text: root.buttonText
        font.pixelSize: 17
        font.weight: 600
        // The label as given; the style would capitalise it.
        font.capitalization: Font.MixedCase
        background: Item {}
        onClicked: root.tapped()
    }
}
