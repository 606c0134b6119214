pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Ostrel

// The heart that shows and flips a song's favourite value.
Item {
    id: root

    required property songModel song
    property real size: 24
    // Absent (undefined) means the default icon colour.
    property var color: undefined
    property color activeColor: AppTheme.accent
    property string icon: "favorite_border"
    property string activeIcon: "favorite"

    readonly property bool favorite: favoriteState.favorite
    readonly property alias button: button

    implicitWidth: button.implicitWidth
    implicitHeight: button.implicitHeight

    FavoriteButtonState {
        id: favoriteState
        song: root.song
        onFailed: message => App.showSnackbar(message)
    }

    ToolButton {
        id: button
        objectName: "favoriteButton"
        anchors.fill: parent
        padding: 8
        contentItem: Text {
            objectName: "favoriteIcon"
            textFormat: Text.PlainText
            text: favoriteState.favorite ? root.activeIcon : root.icon
            font.family: AppTheme.iconFont
            font.pixelSize: root.size
            color: favoriteState.iconColor(favoriteState.favorite, root.color, root.activeColor,
                                                 AppTheme.textOnSurface)
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        Accessible.name: favoriteState.tooltip
        ToolTip.text: favoriteState.tooltip
        ToolTip.visible: hovered
        ToolTip.delay: 500
        onClicked: favoriteState.toggle()
    }
}
