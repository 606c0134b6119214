pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// The Library's playlists, above its favourites: "New playlist" and a row for each.
ColumnLayout {
    id: section

    // The most rows shown before the list scrolls, so that the favourites keep room.
    property int visibleRows: 3

    objectName: "playlistsSection"
    spacing: 0

    PlaylistsPanelModel {
        id: panel
        onCreated: playlist => App.router.push("/playlist", playlist)
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 8

        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: "Playlists"
            font.pixelSize: 18
            font.weight: Font.Medium
            color: AppTheme.textOnSurface
        }
        IconAction {
            objectName: "newPlaylistButton"
            glyph: "playlist_add"
            tip: "New playlist"
            onClicked: newDialog.open()
        }
    }

    BusyIndicator {
        Layout.alignment: Qt.AlignHCenter
        visible: panel.loading
        running: visible
    }
    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        visible: panel.errorText !== ""

        Label {
            objectName: "playlistsError"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: panel.errorText
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            color: AppTheme.textOnSurface
        }
        Button {
            objectName: "playlistsRetry"
            text: "Retry"
            flat: true
            onClicked: panel.retry()
        }
    }
    ListView {
        id: rows
        objectName: "playlistRows"
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(count, section.visibleRows + 0.5) * 68
        visible: count > 0
        clip: true
        model: panel.playlists
        activeFocusOnTab: true
        keyNavigationEnabled: true
        Accessible.role: Accessible.List
        Accessible.name: "Playlists"
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        delegate: PlaylistRow {
            width: rows.width
            height: 68
            onClicked: App.router.push("/playlist", playlist)
            Keys.onReturnPressed: clicked()
        }
    }

    PlaylistNameDialog {
        id: newDialog
        onNameChosen: name => panel.createPlaylist(name)
    }
}
