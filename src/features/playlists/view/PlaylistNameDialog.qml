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
    focus: true
    title: "New playlist"

    onAboutToShow: {
        nameField.text = initialName;
        nameField.selectAll();
        nameField.forceActiveFocus();
    }
    onAccepted: nameChosen(nameField.text)

    contentItem: TextField {
        id: nameField
        objectName: "playlistNameField"
        placeholderText: "Name"
        maximumLength: 100
        selectByMouse: true
        Accessible.name: "Playlist name"
        onAccepted: if (text.trim().length > 0) dialog.accept()
    }

    footer: DialogButtonBox {
        Button {
            objectName: "playlistNameCancel"
            text: "Cancel"
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            Accessible.name: text
        }
        Button {
            objectName: "playlistNameAccept"
            text: dialog.acceptText
            flat: true
            enabled: nameField.text.trim().length > 0
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            Accessible.name: text
        }
    }
}
