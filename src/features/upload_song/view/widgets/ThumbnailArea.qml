import QtQuick
import QtQuick.Shapes
import Ostrel

// The thumbnail: a dashed box that asks for an image, or the picked image.
Item {
    id: root

    property bool hasImage: false
    // The picked image (a QImage, which QML tools do not describe).
    property var image

    signal tapped()

    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: root.hasImage ? "Change the thumbnail" : "Pick a thumbnail"
    Keys.onReturnPressed: root.tapped()
    Keys.onEnterPressed: root.tapped()
    Keys.onSpacePressed: root.tapped()

    Shape {
        id: dashes
        objectName: "thumbnailPrompt"
        anchors.fill: parent
        visible: !root.hasImage
        layer.enabled: true
        layer.samples: 4

        ShapePath {
            strokeColor: AppTheme.fieldBorder
            strokeWidth: 1
            strokeStyle: ShapePath.DashLine
            // In stroke widths: dashes of 10, gaps of 4.
            dashPattern: [10, 4]
            fillColor: "transparent"
            startX: 10.5; startY: 0.5
            PathLine { x: dashes.width - 10.5; y: 0.5 }
            PathArc { x: dashes.width - 0.5; y: 10.5; radiusX: 10; radiusY: 10 }
            PathLine { x: dashes.width - 0.5; y: dashes.height - 10.5 }
            PathArc { x: dashes.width - 10.5; y: dashes.height - 0.5; radiusX: 10; radiusY: 10 }
            PathLine { x: 10.5; y: dashes.height - 0.5 }
            PathArc { x: 0.5; y: dashes.height - 10.5; radiusX: 10; radiusY: 10 }
            PathLine { x: 0.5; y: 10.5 }
            PathArc { x: 10.5; y: 0.5; radiusX: 10; radiusY: 10 }
        }
    }
    Column {
        anchors.centerIn: parent
        visible: !root.hasImage
        spacing: 15

        Text {
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: "folder_open"
            color: AppTheme.textOnSurface
            font.family: AppTheme.iconFont
            font.pixelSize: 40
        }
        Text {
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Select the thumbnail for your song"
            color: AppTheme.textOnSurface
            font.pixelSize: 16
        }
    }
    RoundedImage {
        id: picked
        objectName: "thumbnailPreview"
        anchors.fill: parent
        visible: root.hasImage
        image: root.image
        radius: 10
    }
    // Hover, press and keyboard focus.
    Rectangle {
        anchors.fill: parent
        radius: 10
        color: tap.pressed ? "#26FFFFFF" : hover.hovered ? "#14FFFFFF" : "transparent"
        border.width: root.activeFocus ? 2 : 0
        border.color: AppTheme.accent
    }
    HoverHandler {
        id: hover
    }
    TapHandler {
        id: tap
        onTapped: root.tapped()
    }
}
