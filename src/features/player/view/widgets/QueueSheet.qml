pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// The queue sheet: the play queue in order, the current song in the accent colour with
// a speaker (playing) or pause icon. A click plays that song; the sheet stays open.
// Dragging the list resizes the sheet before the list scrolls, as dragging its handle does.
BottomSheet {
    id: sheet
    objectName: "queueSheet"

    minFraction: 0.3
    maxFraction: 0.9
    initialFraction: 0.6

    PlayQueueWatch {
        id: queue
    }
    CurrentSongWatch {
        id: current
    }
    PlayerStateWatch {
        id: engine
    }

    // Ids inside make the control build this at once rather than on demand; it is shown at once anyway.
    contentItem: Item { // qmllint disable deferred-property-id
        Text {
            objectName: "queueEmptyText"
            anchors.centerIn: parent
            visible: queue.songs.count === 0
            text: "The queue is empty. Play a song first."
            color: AppTheme.textOnSurface
            font.pixelSize: 14
        }

        ColumnLayout {
            anchors.fill: parent
            spacing: 0
            visible: queue.songs.count > 0

            // The list's own dragging is off: this drag feeds the sheet first and scrolls
            // the list with what is left. A press still reaches the rows, and a drag takes
            // over from them once it passes the drag threshold.
            DragHandler {
                id: listDrag
                objectName: "queueListDrag"
                target: null
                xAxis.enabled: false
                property real lastY: 0

                onActiveChanged: {
                    if (active) {
                        lastY = centroid.scenePressPosition.y;
                        return;
                    }
                    if (SheetRules.pullCloses(sheet.pull))
                        sheet.close();
                    sheet.pull = 0;
                }
                onCentroidChanged: {
                    if (!active)
                        return;
                    const y = centroid.scenePosition.y;
                    const after = SheetRules.dragList(sheet.height, list.contentY - list.originY,
                                                      sheet.pull, y - lastY, sheet.minHeight,
                                                      sheet.maxHeight, list.scrollRange);
                    lastY = y;
                    sheet.chosenHeight = after.height;
                    sheet.pull = after.pull;
                    list.contentY = list.originY + after.contentY;
                }
            }
            WheelHandler {
                target: null
                onWheel: event => list.contentY = list.originY + SheetRules.wheelScroll(
                             list.contentY - list.originY, list.scrollRange, event.angleDelta.y,
                             event.pixelDelta.y)
            }

            Text {
                objectName: "queueTitle"
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.bottomMargin: 8
                text: "Queue"
                color: AppTheme.textOnSurface
                font.pixelSize: 20
                font.bold: true
            }
            ListView {
                id: list
                objectName: "queueList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: queue.songs
                interactive: false
                readonly property real scrollRange: Math.max(0, contentHeight - height)
                keyNavigationEnabled: true
                activeFocusOnTab: true
                Accessible.role: Accessible.List
                Accessible.name: "Queue"
                ScrollBar.vertical: ScrollBar {}

                delegate: ListRow {
                    id: row
                    objectName: "queueRow"

                    required property var song
                    required property string songId
                    required property string songName
                    required property string artist
                    required property string thumbnailUrl
                    required property color songColor
                    required property int index

                    readonly property bool isCurrent: current.songId === songId

                    width: ListView.view.width
                    height: 64
                    focusPolicy: Qt.StrongFocus
                    Accessible.name: row.songName + ", " + row.artist
                    onClicked: queue.playFromQueue(row.song)
                    Keys.onReturnPressed: queue.playFromQueue(row.song)
                    Keys.onMenuPressed: rowMenu.popup()

                    TapHandler {
                        acceptedButtons: Qt.RightButton
                        onTapped: rowMenu.popup()
                    }
                    // The row's song menu ("Add to playlist…").
                    SongMenuLoader {
                        id: rowMenu
                        song: row.song
                    }

                    contentItem: RowLayout {
                        spacing: 16
                        SongArtwork {
                            Layout.preferredWidth: 48
                            Layout.preferredHeight: 48
                            source: row.thumbnailUrl
                            fallbackColor: row.songColor
                            showNote: false
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Text {
                                objectName: "queueRowTitle"
                                Layout.fillWidth: true
                                textFormat: Text.PlainText
                                text: row.songName
                                font.bold: true
                                font.pixelSize: 16
                                color: row.isCurrent ? AppTheme.accent : AppTheme.textOnSurface
                                elide: Text.ElideRight
                                maximumLineCount: 1
                            }
                            Text {
                                Layout.fillWidth: true
                                textFormat: Text.PlainText
                                text: row.artist
                                font.pixelSize: 14
                                color: "#B3FFFFFF"
                                elide: Text.ElideRight
                                maximumLineCount: 1
                            }
                        }
                        Text {
                            objectName: "queueRowIcon"
                            visible: row.isCurrent
                            text: engine.playingAndReady ? "volume_up" : "pause"
                            font.family: AppTheme.iconFont
                            font.pixelSize: 24
                            color: AppTheme.accent
                        }
                        // The pointer's way to the picker; the keyboard's is the Menu key.
                        PlayerIconButton {
                            objectName: "queueAddToPlaylistButton"
                            glyph: "playlist_add"
                            glyphSize: 22
                            tip: "Add to playlist…"
                            focusPolicy: Qt.NoFocus
                            onClicked: rowMenu.openPicker()
                        }
                    }
                    FocusRing {
                        shown: row.visualFocus
                        radius: 4
                    }
                }
            }
        }
    }
}
