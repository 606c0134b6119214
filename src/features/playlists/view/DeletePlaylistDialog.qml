import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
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
    // The style's background is drawn by a shader effect, which the software renderer leaves
    // out: the dialog would show the screen through it.
    background: Rectangle {
        color: AppTheme.background
        radius: 8
        border.color: AppTheme.fieldBorder
    }
    title: "Delete playlist?"

    Label {
        width: parent.width
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        text: "\"" + dialog.playlistName + "\" will be deleted. The songs stay in the library."
    }

    footer: RowLayout {
        spacing: 8

        Item { Layout.fillWidth: true }
        Button {
            objectName: "deletePlaylistCancel"
            text: "Cancel"
            flat: true
            Accessible.name: text
            onClicked: dialog.reject()
        }
        Button {
            objectName: "deletePlaylistConfirm"
            Layout.rightMargin: 8
            text: "Delete"
            flat: true
            Accessible.name: text
            onClicked: dialog.accept()
        }
    }
}
