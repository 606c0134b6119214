import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// Asks for a playlist's name: for a new playlist and for renaming one.
Dialog {
    id: dialog

    property string initialName: ""
    property string acceptText: "Create"

    signal nameChosen(string name)

    objectName: "playlistNameDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(400, parent ? parent.width - 32 : 400)
    modal: true
    // The style's background is drawn by a shader effect, which the software renderer leaves
    // out: the dialog would show the screen through it.
    background: Rectangle {
        color: AppTheme.background
        radius: 8
        border.color: AppTheme.fieldBorder
    }
    focus: true
    title: "New playlist"

    onAboutToShow: {
        nameField.text = initialName;
        nameField.selectAll();
        nameField.forceActiveFocus();
    }
    onAccepted: nameChosen(nameField.text)

    readonly property alias nameField: nameField

    TextField {
        id: nameField
        width: parent.width
        objectName: "playlistNameField"
        placeholderText: "Name"
        maximumLength: 100
        selectByMouse: true
        Accessible.name: "Playlist name"
        onAccepted: if (text.trim().length > 0) dialog.accept()
    }

    footer: RowLayout {
        spacing: 8

        Item { Layout.fillWidth: true }
        Button {
            objectName: "playlistNameCancel"
            text: "Cancel"
            flat: true
            Accessible.name: text
            onClicked: dialog.reject()
        }
        Button {
            objectName: "playlistNameAccept"
            Layout.rightMargin: 8
            text: dialog.acceptText
            flat: true
            enabled: nameField.text.trim().length > 0
            Accessible.name: text
            onClicked: dialog.accept()
        }
    }
}
