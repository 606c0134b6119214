import QtQuick

// Centres its content at the top, no wider than maxWidth and only as tall as the content.
Item {
    id: root

    required property real maxWidth
    default property alias content: holder.data

    implicitHeight: holder.childrenRect.height

    Item {
        id: holder
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(root.width, root.maxWidth)
        height: childrenRect.height
    }
}
