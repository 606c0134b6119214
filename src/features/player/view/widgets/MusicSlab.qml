pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// The mini player above the tab bar: the current song in its own colour, its favourite
// and play buttons and a thin progress bar. It takes no room without a current song; a
// click anywhere but on its buttons opens the full player. Space plays and pauses, and
// Ctrl+Right / Ctrl+Left skip, anywhere in the window while no text field has the focus;
// Left / Right seek by 10 s, Up / Down change the volume by 5 % and M mutes, unless the
// focused control uses that key itself (a text field, a slider, a list's rows).
Item {
    id: slab
    objectName: "musicSlab"

    CurrentSongWatch {
        id: current
        onPlaybackError: message => App.showSnackbar(message)
    }
    PlayerStateWatch {
        id: engine
    }
    // Only while the slab is seen: under a page laid over the shell it draws nothing.
    PlayerPositionWatch {
        id: position
        active: box.visible
    }
    PlayerDurationWatch {
        id: duration
    }

    readonly property bool shown: current.hasSong
    readonly property color songColor: current.hasSong ? current.song.color : AppTheme.background
    readonly property color foreground: PlayerRules.foreground(songColor)
    readonly property bool playing: engine.playingAndReady
    readonly property bool loading: engine.wantedLoading

    function openPlayer() {
        if (current.hasSong)
            App.router.push("/player", current.song);
    }

    implicitHeight: shown ? 66 : 0
    clip: true
    Behavior on implicitHeight {
        NumberAnimation { duration: 500; easing.type: Easing.InOutQuad }
    }

    // In a text field these keys edit the text (Ctrl+arrows move by word), so they are
    // left to it there.
    readonly property bool keysFree: current.hasSong
                                     && !PlayerRules.isTextEntry(slab.Window.activeFocusItem)
    PlayQueueWatch {
        id: queue
    }
    Shortcut {
        sequence: "Space"
        context: Qt.WindowShortcut
        enabled: slab.keysFree
        onActivated: current.togglePlay()
    }
    Shortcut {
        sequence: "Ctrl+Right"
        context: Qt.WindowShortcut
        enabled: slab.keysFree
        onActivated: queue.next()
    }
    Shortcut {
        sequence: "Ctrl+Left"
        context: Qt.WindowShortcut
        enabled: slab.keysFree
        onActivated: queue.previous()
    }
    Shortcut {
        sequence: "Right"
        context: Qt.WindowShortcut
        enabled: slab.keysFree && !PlayerRules.focusTakes(slab.Window.activeFocusItem, Qt.Key_Right)
        onActivated: current.seekBy(10000)
    }
    Shortcut {
        sequence: "Left"
        context: Qt.WindowShortcut
        enabled: slab.keysFree && !PlayerRules.focusTakes(slab.Window.activeFocusItem, Qt.Key_Left)
        onActivated: current.seekBy(-10000)
    }
    Shortcut {
        sequence: "Up"
        context: Qt.WindowShortcut
        enabled: slab.keysFree && !PlayerRules.focusTakes(slab.Window.activeFocusItem, Qt.Key_Up)
        onActivated: current.changeVolumeBy(0.05)
    }
    Shortcut {
        sequence: "Down"
        context: Qt.WindowShortcut
        enabled: slab.keysFree && !PlayerRules.focusTakes(slab.Window.activeFocusItem, Qt.Key_Down)
        onActivated: current.changeVolumeBy(-0.05)
    }
    Shortcut {
        sequence: "M"
        context: Qt.WindowShortcut
        enabled: slab.keysFree
        onActivated: current.toggleMute()
    }

    Control {
        id: box
        objectName: "slabBox"
        x: 8
        width: parent.width - 16
        height: 66
        visible: slab.shown
        padding: 9
        activeFocusOnTab: true
        hoverEnabled: true

        Accessible.role: Accessible.Button
        Accessible.name: "Open the player"
        Keys.onReturnPressed: slab.openPlayer()
        Keys.onEnterPressed: slab.openPlayer()

        // Ids inside make the control build this at once rather than on demand; it is shown at once anyway.
        background: Rectangle { // qmllint disable deferred-property-id
            radius: 4
            color: slab.songColor
            border.color: AppTheme.accent
            border.width: box.visualFocus ? 2 : 0
            Behavior on color {
                ColorAnimation { duration: 500 }
            }
            // Hover and press feedback over the song's colour.
            Rectangle {
                anchors.fill: parent
                radius: 4
                color: slab.foreground
                opacity: tap.pressed ? 0.12 : box.hovered ? 0.06 : 0
            }
            MouseArea {
                id: tap
                objectName: "slabTapArea"
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: slab.openPlayer()
            }
            // The progress track over the bottom edge.
            Rectangle {
                objectName: "slabTrack"
                x: 8
                y: parent.height - height
                width: parent.width - 16
                height: 2
                radius: 7
                color: PlayerRules.track(slab.songColor)
                Rectangle {
                    objectName: "slabProgress"
                    // Whole pixels: a position that moved less than one draws no frame.
                    width: PlayerRules.playedWidth(Math.floor(position.positionMs),
                                                   Math.floor(duration.durationMs), parent.width)
                    height: 2
                    radius: 7
                    color: slab.foreground
                }
            }
        }

        // Ids inside make the control build this at once rather than on demand; it is shown at once anyway.
        contentItem: RowLayout { // qmllint disable deferred-property-id
            spacing: 0

            SongArtwork {
                Layout.preferredWidth: 48
                Layout.preferredHeight: 48
                source: current.hasSong ? current.song.thumbnailUrl : ""
                noteColor: slab.foreground
            }
            Item {
                Layout.preferredWidth: 8
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                spacing: 0
                Text {
                    objectName: "slabTitle"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: current.hasSong ? current.song.songName : ""
                    color: slab.foreground
                    font.pixelSize: 16
                    font.weight: Font.Medium
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Text {
                    objectName: "slabArtist"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: current.hasSong ? current.song.artist : ""
                    color: PlayerRules.secondaryText(slab.songColor)
                    font.pixelSize: 14
                    font.weight: Font.Medium
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
            FavoriteButton {
                song: current.song
                size: 24
                color: slab.foreground
                activeColor: slab.foreground
            }
            PlayerIconButton {
                id: playButton
                objectName: "slabPlayButton"
                glyph: slab.playing ? "pause" : "play_arrow"
                glyphColor: slab.foreground
                tip: slab.playing || slab.loading ? "Pause" : "Play"
                shortcut: "Space"
                busy: slab.loading
                onClicked: current.togglePlay()
            }
        }
    }
}
