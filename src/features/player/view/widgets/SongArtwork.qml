import QtQuick
import Ostrel

// A song's artwork from the network, or, when it cannot be loaded, a filled square
// with a music note.
Item {
    id: artwork

    property url source
    property real radius: 4
    property color fallbackColor: "#42000000"
    property color noteColor: "#FFFFFF"
    property real noteSize: 24
    // False when the fallback shows only its colour.
    property bool showNote: true

    readonly property bool failed: image.status === Image.Error || String(source) === ""

    Rectangle {
        anchors.fill: parent
        radius: artwork.radius
        color: artwork.fallbackColor
        visible: artwork.failed

        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            visible: artwork.showNote
            text: "music_note"
            font.family: AppTheme.iconFont
            font.pixelSize: artwork.noteSize
            color: artwork.noteColor
        }
    }
    Image {
        id: image
        objectName: "artworkImage"
        anchors.fill: parent
        // Through the cover store, as every cover: bounded reads, no redirect, and a decode
        // off this thread.
        source: CoverImages.source(String(artwork.source), 0, 0)
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        visible: !artwork.failed
        sourceSize.width: Math.ceil(width * 2)
    }
}
