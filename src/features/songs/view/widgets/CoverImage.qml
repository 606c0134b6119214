import QtQuick
import QtQuick.Window
import Ostrel

// A song's cover, loaded in the background and kept in memory. Until it is in, and when
// it cannot be loaded, a box in the song's colour with a music note stands in, silently.
Item {
    id: root

    required property string url
    required property color songColor
    property real radius: 0
    // Which corners are rounded: one bit each, top left first, clockwise.
    property int corners: 15
    property real noteSize: 24
    property bool showNote: true
    readonly property bool loaded: image.status === Image.Ready

    Rectangle {
        objectName: "coverFallback"
        anchors.fill: parent
        visible: !root.loaded
        color: root.songColor
        radius: root.corners === 15 ? root.radius : 0

        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            visible: root.showNote
            text: "music_note"
            font.family: AppTheme.iconFont
            font.pixelSize: root.noteSize
            color: "white"
        }
    }

    Image {
        id: image
        objectName: "cover"
        anchors.fill: parent
        asynchronous: true
        source: root.width > 0 && root.height > 0
                ? CoverImages.source(root.url, root.radius / root.width, root.corners) : ""
        sourceSize.width: Math.ceil(root.width * Screen.devicePixelRatio)
        sourceSize.height: Math.ceil(root.height * Screen.devicePixelRatio)
        visible: root.loaded
    }
}
