pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// The picker of "Add to playlist…": "New playlist" first, then the account's playlists.
Dialog {
    id: dialog

    required property songModel song

    objectName: "addToPlaylistDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(400, parent ? parent.width - 32 : 400)
    height: Math.min(480, parent ? parent.height - 64 : 480)
    modal: true
    // The style's background is drawn by a shader effect, which the software renderer leaves
    // out: the dialog would show the screen through it.
    background: Rectangle {
        color: AppTheme.background
        radius: 8
        border.color: AppTheme.fieldBorder
    }
    focus: true
    title: "Add to playlist"
    standardButtons: Dialog.Cancel

    PlaylistsPanelModel {
        id: panel
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ListRow {
            id: newEntry
            objectName: "newPlaylistEntry"
            Layout.fillWidth: true
            text: "New playlist"
            focus: true
            Accessible.name: text
            onClicked: nameDialog.open()
        }
        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            visible: panel.loading
            running: visible
        }
        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            visible: panel.errorText !== ""
            text: panel.errorText
            wrapMode: Text.Wrap
        }
        ListView {
            id: choices
            objectName: "playlistChoices"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: panel.playlists
            activeFocusOnTab: true
            keyNavigationEnabled: true
            Accessible.role: Accessible.List
            Accessible.name: "Playlists"

            delegate: PlaylistRow {
                width: choices.width
                height: 68
                onClicked: {
                    panel.addSong(playlist.id, playlist.name, dialog.song);
                    dialog.close();
                }
                Keys.onReturnPressed: clicked()
            }
        }
    }

    PlaylistNameDialog {
        id: nameDialog
        acceptText: "Create"
        onNameChosen: name => {
            panel.createWithSong(name, dialog.song);
            dialog.close();
        }
    }
}
