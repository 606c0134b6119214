import QtQuick
import QtQuick.Controls
import Ostrel

// Asks before a playlist goes: removing it cannot be undone.
Dialog {
    id: dialog

    required property string playlistName

    objectName: "deletePlaylistDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(400, parent ? parent.width - 32 : 400)
    modal: true
    title: "Delete playlist?"

    contentItem: Label {
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        text: "\"" + dialog.playlistName + "\" will be deleted. The songs stay in the library."
    }

    footer: DialogButtonBox {
        Button {
            objectName: "deletePlaylistCancel"
            text: "Cancel"
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            Accessible.name: text
        }
        Button {
            objectName: "deletePlaylistConfirm"
            text: "Delete"
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            Accessible.name: text
        }
    }
}
