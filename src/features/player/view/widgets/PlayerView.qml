pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// The full player for one song: artwork, title and favourite, waveform, position slider
// and times, the transport controls, the device it plays on, the buttons of the sound and
// queue sheets, and the song's details. The sheets belong to the host, which outlives
// each song's view: a sheet open while the song changes stays open. A song that is not current shows no progress and a
// disabled slider; its play button starts it.
Item {
    id: view
    objectName: "playerView"

    required property songModel song

    readonly property alias presenter: viewState
    required property PlayerSheets sheets

    PlayerViewState {
        id: viewState
        song: view.song
        shown: view.visible
        trackWidth: slider.availableWidth
        onFailed: message => App.showSnackbar(message)
    }

    // The picker of "Add to playlist…", made when first asked for.
    SongMenuLoader {
        id: songMenu
        song: view.song
    }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.0; color: view.song.color }
            GradientStop { position: 0.75; color: AppTheme.background }
        }
    }

    Flickable {
        id: scroll
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.implicitHeight + 32
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: content
            width: Math.min(560, scroll.width - 48)
            x: (scroll.width - width) / 2
            y: 16
            spacing: 0

            SongArtwork {
                objectName: "playerArtwork"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: Math.min(420, content.width)
                Layout.preferredHeight: Layout.preferredWidth
                source: view.song.thumbnailUrl
                radius: 8
                fallbackColor: view.song.color
                noteSize: 64
            }
            Item { Layout.preferredHeight: 24 }

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        objectName: "playerTitle"
                        Layout.fillWidth: true
                        textFormat: Text.PlainText
                        text: view.song.songName
                        color: "#FFFFFF"
                        font.pixelSize: 24
                        font.bold: true
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    Text {
                        objectName: "playerArtist"
                        Layout.fillWidth: true
                        textFormat: Text.PlainText
                        text: view.song.artist
                        color: "#A7A7A7"
                        font.pixelSize: 16
                        font.weight: Font.Medium
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
                PlayerIconButton {
                    objectName: "addToPlaylistButton"
                    glyph: "playlist_add"
                    glyphSize: 28
                    tip: "Add to playlist…"
                    onClicked: songMenu.openPicker()
                }
                FavoriteButton {
                    song: view.song
                    size: 28
                    color: "#FFFFFF"
                    activeColor: "#FFFFFF"
                }
            }
            Item { Layout.preferredHeight: 16 }

            Waveform {
                objectName: "waveform"
                Layout.fillWidth: true
                Layout.preferredHeight: 48
                song: view.song
                active: viewState.current
                // Qt 6.4's linter does not know the 64-bit integer type of these two.
                positionMs: viewState.positionMs // qmllint disable type
                durationMs: viewState.durationMs // qmllint disable type
            }

            PositionSlider {
                id: slider
                objectName: "positionSlider"
                Layout.fillWidth: true
                from: 0
                to: viewState.sliderTo
                shownValue: viewState.sliderValue
                // Milliseconds: the arrow keys move the focused slider by 5 s (the step
                // only applies to the keys; dragging does not snap to it).
                stepSize: 5000
                enabled: viewState.current
                onMoved: {
                    viewState.dragTo(value);
                    if (!pressed)
                        viewState.release(value);
                }
                onPressedChanged: {
                    if (pressed)
                        viewState.dragTo(value);
                    else
                        viewState.release(value);
                }
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                Text {
                    objectName: "positionText"
                    text: viewState.positionText
                    color: "#A7A7A7"
                    font.pixelSize: 13
                }
                Item { Layout.fillWidth: true }
                Text {
                    objectName: "durationText"
                    text: viewState.durationText
                    color: "#A7A7A7"
                    font.pixelSize: 13
                }
            }
            Item { Layout.preferredHeight: 16 }

            RowLayout {
                objectName: "transportRow"
                Layout.fillWidth: true

                PlayerIconButton {
                    objectName: "shuffleButton"
                    glyph: "shuffle"
                    glyphSize: 26
                    glyphColor: viewState.shuffle ? AppTheme.accent : "#FFFFFF"
                    tip: PlayerRules.shuffleText(viewState.shuffle)
                    onClicked: viewState.toggleShuffle()
                }
                Item { Layout.fillWidth: true }
                PlayerIconButton {
                    objectName: "previousButton"
                    glyph: "skip_previous"
                    glyphSize: 30
                    tip: "Previous"
                    shortcut: "Ctrl+Left"
                    enabled: viewState.hasSong
                    onClicked: viewState.previous()
                }
                Item { Layout.fillWidth: true }
                AbstractButton {
                    id: playButton
                    objectName: "playButton"
                    implicitWidth: 72
                    implicitHeight: 72
                    focusPolicy: Qt.StrongFocus
                    hoverEnabled: true
                    Accessible.name: viewState.playing ? "Pause" : "Play"
                    ShortcutToolTip {
                        objectName: "tooltip"
                        text: playButton.Accessible.name
                        shortcut: "Space"
                        visible: playButton.hovered || playButton.visualFocus
                    }
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    onClicked: viewState.playOrPause()

                    background: Rectangle {
                        radius: 36
                        color: playButton.pressed ? "#D9D9D9" : playButton.hovered ? "#EEEEEE" : "#FFFFFF"
                        border.color: AppTheme.accent
                        border.width: playButton.visualFocus ? 3 : 0
                    }
                    contentItem: Item {
                        Spinner {
                            objectName: "playSpinner"
                            anchors.fill: parent
                            anchors.margins: 22
                            visible: viewState.loading
                            color: "#000000"
                            strokeWidth: 3
                        }
                        Text {
                            objectName: "playIcon"
                            anchors.centerIn: parent
                            visible: !viewState.loading
                            text: viewState.playing ? "pause" : "play_arrow"
                            font.family: AppTheme.iconFont
                            font.pixelSize: 36
                            color: "#000000"
                        }
                    }
                }
                Item { Layout.fillWidth: true }
                PlayerIconButton {
                    objectName: "nextButton"
                    glyph: "skip_next"
                    glyphSize: 30
                    tip: "Next"
                    shortcut: "Ctrl+Right"
                    enabled: viewState.hasSong
                    onClicked: viewState.next()
                }
                Item { Layout.fillWidth: true }
                PlayerIconButton {
                    objectName: "repeatButton"
                    glyph: viewState.repeatIndex === 2 ? "repeat_one" : "repeat"
                    glyphSize: 26
                    glyphColor: viewState.repeatIndex === 0 ? "#FFFFFF" : AppTheme.accent
                    tip: PlayerRules.repeatText(viewState.repeatIndex)
                    onClicked: viewState.cycleRepeat()
                }
            }
            Item { Layout.preferredHeight: 20 }

            RowLayout {
                objectName: "playingOnRow"
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: 8
                visible: viewState.deviceName !== ""
                spacing: 8
                Text {
                    text: "speaker_group"
                    font.family: AppTheme.iconFont
                    font.pixelSize: 18
                    color: AppTheme.accent
                }
                Text {
                    objectName: "playingOnText"
                    textFormat: Text.PlainText
                    text: "Playing on " + viewState.deviceName
                    font.pixelSize: 13
                    color: AppTheme.accent
                }
            }

            RowLayout {
                Layout.fillWidth: true
                PlayerIconButton {
                    objectName: "soundButton"
                    glyph: "devices"
                    glyphSize: 22
                    tip: "Sound"
                    onClicked: view.sheets.openSound()
                }
                Item { Layout.fillWidth: true }
                PlayerIconButton {
                    objectName: "queueButton"
                    glyph: "queue_music"
                    glyphSize: 22
                    tip: "Queue"
                    onClicked: view.sheets.openQueue()
                }
            }
            Item { Layout.preferredHeight: 24 }

            Rectangle {
                objectName: "infoCard"
                Layout.fillWidth: true
                Layout.preferredHeight: card.implicitHeight + 8
                radius: 12
                color: "#1E1E1E"

                ColumnLayout {
                    id: card
                    width: parent.width
                    y: 4
                    spacing: 0
                    InfoTile { label: "Song"; value: view.song.songName }
                    InfoTile { label: "Artist"; value: view.song.artist }
                    InfoTile { label: "Uploaded"; value: Format.dateTime(view.song.createdAt) }
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        Layout.rightMargin: 16
                        Layout.topMargin: 12
                        Layout.bottomMargin: 12
                        spacing: 0
                        Text {
                            Layout.fillWidth: true
                            text: "Color"
                            color: AppTheme.textOnSurface
                            font.pixelSize: 16
                        }
                        Text {
                            objectName: "colorText"
                            text: "#" + view.song.hexCode
                            color: "#B3FFFFFF"
                            font.pixelSize: 14
                        }
                        Item { Layout.preferredWidth: 8 }
                        Rectangle {
                            width: 20
                            height: 20
                            radius: 10
                            color: view.song.color
                        }
                    }
                }
            }
        }
    }
}
