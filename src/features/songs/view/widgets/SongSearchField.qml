import QtQuick
import QtQuick.Controls
import Ostrel

// The search field of one scope: the list follows 350 ms after the last key, at once on
// Enter and on "Clear".
TextField {
    id: field

    required property bool favorites

    objectName: "searchField"
    placeholderText: "Search by song or artist"
    Accessible.name: placeholderText
    text: fieldState.text
    onTextEdited: fieldState.text = text
    onAccepted: fieldState.submit()
    EnterKey.type: Qt.EnterKeySearch
    color: AppTheme.textOnSurface
    leftPadding: 48
    rightPadding: clearButton.visible ? 52 : 16
    topPadding: 16
    bottomPadding: 16
    background: Rectangle {
        radius: AppTheme.fieldRadius
        color: "transparent"
        border.width: AppTheme.fieldBorderWidth
        border.color: field.activeFocus ? AppTheme.accent : AppTheme.fieldBorder
    }

    // Ctrl+F reaches the search of the tab on screen: not the other tab's, which is kept
    // alive hidden, nor this one while the player covers it.
    Shortcut {
        sequence: "Ctrl+F"
        context: Qt.WindowShortcut
        enabled: field.visible && App.router.location === (field.favorites ? "/library" : "/home")
        onActivated: {
            field.forceActiveFocus(Qt.ShortcutFocusReason);
            field.selectAll();
        }
    }

    SongSearchFieldState {
        id: fieldState
        favorites: field.favorites
    }

    Text {
        textFormat: Text.PlainText
        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        text: "search"
        font.family: AppTheme.iconFont
        font.pixelSize: 22
        color: AppTheme.tabInactive
    }

    IconAction {
        id: clearButton
        objectName: "clearSearchButton"
        anchors.right: parent.right
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        visible: fieldState.clearShown
        glyph: "close"
        tip: "Clear"
        glyphSize: 20
        onClicked: {
            fieldState.clear();
            field.forceActiveFocus();
        }
    }
}
