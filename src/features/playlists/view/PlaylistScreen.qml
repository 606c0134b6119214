pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// One playlist: its songs in their order, played as the queue, renamed, reordered by
// dragging a row's handle or from the keyboard (Alt+Up and Alt+Down on the focused row)
// and deleted after a question.
Page {
    id: screen

    // The navigation's extra value: the playlist as the Library listed it.
    required property playlistModel routeExtra

    readonly property bool wide: Responsive.isExpanded(width)
    readonly property alias renameDialog: renameDialog
    readonly property alias deleteDialog: deleteDialog

    objectName: "playlistScreen"
    padding: 0
    title: screenModel.playlist.name

    PlaylistScreenModel {
        id: screenModel
        playlist: screen.routeExtra
        onClosed: App.router.pop()
    }

    header: ToolBar {
        background: Item {}

        RowLayout {
            anchors.fill: parent
            spacing: 0

            IconAction {
                objectName: "backButton"
                glyph: "arrow_back"
                tip: "Back"
                onClicked: App.router.pop()
            }
            Label {
                objectName: "screenTitle"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                Layout.leftMargin: 8
                text: screenModel.playlist.name
                elide: Text.ElideRight
                font.pixelSize: 22
                font.weight: Font.Medium
                color: AppTheme.textOnSurface
            }
            IconAction {
                objectName: "renamePlaylistButton"
                glyph: "edit"
                tip: "Rename"
                enabled: screenModel.complete
                onClicked: renameDialog.open()
            }
            IconAction {
                objectName: "deletePlaylistButton"
                glyph: "delete"
                tip: "Delete playlist"
                onClicked: deleteDialog.open()
            }
        }
    }

    ColumnLayout {
        x: screen.wide ? 0 : (screen.availableWidth - width) / 2
        width: screen.wide ? Math.min(screen.availableWidth, 720) : Math.min(screen.availableWidth, 800)
        // The content item's height: the page's availableHeight still counts the header.
        // (Neither is there while the page is destroyed.)
        height: screen && screen.contentItem ? screen.contentItem.height : 0
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            spacing: 16

            CoverImage {
                Layout.preferredWidth: screen.wide ? 120 : 88
                Layout.preferredHeight: screen.wide ? 120 : 88
                url: screenModel.playlist.coverUrl
                songColor: "#2C3446"
                radius: 8
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8

                Label {
                    objectName: "playlistSongCount"
                    textFormat: Text.PlainText
                    text: screenModel.playlist.songCountText
                    color: AppTheme.tabInactive
                }
                RowLayout {
                    spacing: 8

                    Button {
                        objectName: "playPlaylistButton"
                        text: "Play"
                        enabled: songRows.count > 0 && screenModel.complete
                        Accessible.name: "Play"
                        ToolTip.text: "Play the playlist from its first song"
                        ToolTip.visible: hovered || visualFocus
                        ToolTip.delay: 500
                        onClicked: screenModel.play()
                    }
                    IconAction {
                        objectName: "shufflePlaylistButton"
                        glyph: "shuffle"
                        tip: "Shuffle play"
                        enabled: songRows.count > 0 && screenModel.complete
                        onClicked: screenModel.shufflePlay()
                    }
                }
            }
        }

        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            visible: screenModel.loading
            running: visible
        }
        ColumnLayout {
            Layout.fillWidth: true
            visible: screenModel.errorText !== ""

            Label {
                objectName: "playlistError"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                Layout.margins: 16
                text: screenModel.errorText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                color: AppTheme.textOnSurface
            }
            Button {
                objectName: "playlistRetry"
                Layout.alignment: Qt.AlignHCenter
                text: "Retry"
                flat: true
                onClicked: screenModel.retry()
            }
        }
        Label {
            objectName: "playlistEmpty"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            Layout.margins: 16
            visible: !screenModel.loading && screenModel.errorText === "" && songRows.count === 0
            text: "No songs yet. Add songs with \"Add to playlist…\" in a song's menu."
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: AppTheme.tabInactive
        }

        ListView {
            id: songRows
            objectName: "playlistSongRows"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: screenModel.entries
            activeFocusOnTab: true
            keyNavigationEnabled: true
            focus: true
            Accessible.role: Accessible.List
            Accessible.name: "Songs of " + screenModel.playlist.name
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            delegate: FocusScope {
                id: entry

                required property int index
                required property songModel song
                required property string entryId

                // Puts the row down where it was dragged to, through the same move as the keys.
                function drop() {
                    const offset = body.y;
                    body.y = 0;
                    songRows.currentIndex = screenModel.dropRow(entry.index, offset, entry.height);
                    songRows.forceActiveFocus();
                }

                objectName: "playlistEntry"
                width: songRows.width
                height: songRow.implicitHeight
                // The dragged row passes over the others.
                z: handleArea.drag.active ? 2 : 0
                Accessible.role: Accessible.ListItem
                Accessible.name: song.songName + ", " + song.artist

                // Reordering keeps the focus on the moved row.
                Keys.onPressed: event => {
                    if ((event.modifiers & Qt.AltModifier) && (event.key === Qt.Key_Up
                                                               || event.key === Qt.Key_Down)) {
                        songRows.currentIndex = screenModel.moveRow(
                                    entry.index, event.key === Qt.Key_Up ? -1 : 1);
                        event.accepted = true;
                    } else if (event.key === Qt.Key_Delete) {
                        screenModel.removeRow(entry.index);
                        event.accepted = true;
                    } else if (event.key === Qt.Key_Menu) {
                        songRow.openContextMenu();
                        event.accepted = true;
                    } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                        screenModel.playRow(entry.index);
                        event.accepted = true;
                    }
                }

                // What moves while the row is dragged by its handle.
                Item {
                    id: body
                    objectName: "playlistEntryBody"
                    width: entry.width
                    height: entry.height

                    Rectangle {
                        anchors.fill: parent
                        visible: handleArea.drag.active
                        color: "#2A2A2A"
                        radius: 4
                    }
                    Rectangle {
                        objectName: "entryFocusRing"
                        anchors.fill: parent
                        color: "transparent"
                        radius: 4
                        border.width: songRows.activeFocus && songRows.currentIndex === entry.index ? 2 : 0
                        border.color: AppTheme.accent
                        z: 1
                    }
                    RowLayout {
                        anchors.fill: parent
                        spacing: 0

                        Item {
                            objectName: "dragHandle"
                            Layout.preferredWidth: 40
                            Layout.fillHeight: true
                            Accessible.role: Accessible.Grip
                            Accessible.name: "Drag to reorder"

                            Text {
                                anchors.centerIn: parent
                                textFormat: Text.PlainText
                                text: "drag_indicator"
                                font.family: AppTheme.iconFont
                                font.pixelSize: 24
                                color: handleArea.containsMouse || handleArea.drag.active
                                       ? AppTheme.textOnSurface : AppTheme.tabInactive
                            }
                            MouseArea {
                                id: handleArea
                                anchors.fill: parent
                                hoverEnabled: true
                                cursorShape: drag.active ? Qt.ClosedHandCursor : Qt.OpenHandCursor
                                // The list would take a vertical drag for scrolling.
                                preventStealing: true
                                drag.target: body
                                drag.axis: Drag.YAxis
                                drag.minimumY: -entry.y
                                drag.maximumY: songRows.contentHeight - entry.y - entry.height
                                drag.threshold: 4
                                onPressed: {
                                    songRows.currentIndex = entry.index;
                                    songRows.forceActiveFocus();
                                }
                                onReleased: {
                                    if (drag.active)
                                        entry.drop();
                                }
                                onCanceled: body.y = 0
                            }
                        }
                        SongRow {
                            id: songRow
                            Layout.fillWidth: true
                            song: entry.song
                            library: false
                            status: screenModel.playback.statusOf(entry.song.id)
                            selected: false
                            focusPolicy: Qt.NoFocus
                            onClicked: {
                                songRows.currentIndex = entry.index;
                                songRows.forceActiveFocus();
                            }
                            onPlayPressed: screenModel.playRow(entry.index)
                        }
                        IconAction {
                            objectName: "removeFromPlaylistButton"
                            glyph: "remove_circle_outline"
                            tip: "Remove from playlist"
                            focusPolicy: Qt.NoFocus
                            onClicked: screenModel.removeRow(entry.index)
                        }
                    }
                }
            }
        }
        Label {
            objectName: "playlistFooter"
            Layout.fillWidth: true
            Layout.margins: 8
            visible: songRows.count > 1
            textFormat: Text.PlainText
            text: screenModel.complete
                  ? "Drag a song by its handle, or move the focused one with Alt+Up and Alt+Down; Delete removes it."
                  : "Loading the rest of the playlist…"
            font.pixelSize: 12
            color: AppTheme.tabInactive
            horizontalAlignment: Text.AlignHCenter
        }
    }

    PlaylistNameDialog {
        id: renameDialog
        title: "Rename playlist"
        acceptText: "Rename"
        initialName: screenModel.playlist.name
        onNameChosen: name => screenModel.rename(name)
    }
    DeletePlaylistDialog {
        id: deleteDialog
        playlistName: screenModel.playlist.name
        onAccepted: screenModel.deletePlaylist()
    }
}
