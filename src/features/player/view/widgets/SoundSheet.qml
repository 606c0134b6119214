pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// The sound sheet: where the music plays, the outputs, Bluetooth, volume, speed and whether
// songs play at one loudness.
// While another device is controlled it shows only the title, the device list and the
// volume slider, whose every change goes to that device.
BottomSheet {
    id: sheet
    objectName: "soundSheet"

    fitContent: true
    maxFraction: 9 / 16
    contentNeeds: column.implicitHeight + 16

    SoundSheetState {
        id: sound
    }
    BluetoothSettingsAction {
        id: bluetooth
        onFailed: message => App.showSnackbar(message)
    }

    // The window's playback keys stop at a modal sheet; in this one the volume keys are
    // wanted most. They reach the sheet when the focused control leaves them.
    CurrentSongWatch {
        id: current
    }

    // Ids inside make the control build this at once rather than on demand; it is shown at once anyway.
    contentItem: Flickable { // qmllint disable deferred-property-id
        objectName: "soundSheetScroll"
        Keys.onUpPressed: current.changeVolumeBy(0.05)
        Keys.onDownPressed: current.changeVolumeBy(-0.05)
        Keys.onPressed: event => {
            event.accepted = event.key === Qt.Key_M && event.modifiers === Qt.NoModifier;
            if (event.accepted)
                current.toggleMute();
        }
        clip: true
        contentWidth: width
        contentHeight: column.implicitHeight + 16
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: 16
            width: parent.width - 32
            spacing: 0

            Text {
                text: "Playing on"
                color: AppTheme.textOnSurface
                font.pixelSize: 20
                font.bold: true
            }
            Devices {
                Layout.fillWidth: true
            }

            Item {
                visible: !sound.remote
                Layout.preferredHeight: 8
            }
            Text {
                objectName: "connectedOutputsTitle"
                visible: !sound.remote
                text: "Connected outputs"
                color: AppTheme.textOnSurface
                font.pixelSize: 14
            }
            Outputs {
                visible: !sound.remote
                Layout.fillWidth: true
            }
            Button {
                id: bluetoothButton
                objectName: "bluetoothButton"
                visible: !sound.remote
                Layout.alignment: Qt.AlignLeft
                flat: true
                enabled: !bluetooth.running
                text: "Connect a Bluetooth device"
                icon.source: ""
                leftPadding: 8
                contentItem: RowLayout {
                    spacing: 8
                    Text {
                        text: "bluetooth"
                        font.family: AppTheme.iconFont
                        font.pixelSize: 20
                        color: AppTheme.accent
                    }
                    Text {
                        text: "Connect a Bluetooth device"
                        font.pixelSize: 14
                        color: AppTheme.accent
                    }
                }
                Keys.onReturnPressed: clicked()
                onClicked: bluetooth.open()
                FocusRing {
                    shown: bluetoothButton.visualFocus
                    radius: 4
                }
            }

            Item {
                Layout.preferredHeight: 8
            }
            Text {
                text: "Volume"
                color: AppTheme.textOnSurface
                font.pixelSize: 14
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 4
                Text {
                    text: "volume_down"
                    font.family: AppTheme.iconFont
                    font.pixelSize: 24
                    color: AppTheme.textOnSurface
                }
                Slider {
                    id: volumeSlider
                    objectName: "volumeSlider"
                    Layout.fillWidth: true
                    from: 0
                    to: 1
                    stepSize: 0
                    onMoved: {
                        sound.changeVolume(value);
                        if (!pressed)
                            sound.endVolumeDrag();
                    }
                    onPressedChanged: if (!pressed) sound.endVolumeDrag()
                    Accessible.name: "Volume"
                    ShortcutToolTip {
                        text: "Volume"
                        shortcut: "Up / Down · M"
                        visible: volumeSlider.hovered
                    }
                    FocusRing {
                        shown: volumeSlider.visualFocus
                        radius: 4
                    }
                }
                // Set again on every change: the user's own moves would otherwise end a plain binding.
                Binding {
                    target: volumeSlider
                    property: "value"
                    value: sound.volume
                    restoreMode: Binding.RestoreNone
                }
                Text {
                    text: "volume_up"
                    font.family: AppTheme.iconFont
                    font.pixelSize: 24
                    color: AppTheme.textOnSurface
                }
            }

            Item {
                visible: !sound.remote
                Layout.preferredHeight: 8
            }
            Text {
                visible: !sound.remote
                text: "Speed"
                color: AppTheme.textOnSurface
                font.pixelSize: 14
            }
            Item {
                visible: !sound.remote
                Layout.preferredHeight: 8
            }
            Flow {
                objectName: "speedChips"
                visible: !sound.remote
                Layout.fillWidth: true
                spacing: 8
                Repeater {
                    model: sound.speeds
                    delegate: SpeedChip {
                        required property real modelData
                        objectName: "speedChip"
                        text: sound.speedLabel(modelData)
                        checked: sound.speed === modelData
                        onClicked: sound.selectSpeed(modelData)
                    }
                }
            }

            Item {
                visible: !sound.remote
                Layout.preferredHeight: 8
            }
            // Songs the server measured play at one loudness; the others as they are.
            Switch {
                id: normalizeSwitch
                objectName: "normalizeSwitch"
                visible: !sound.remote
                Layout.fillWidth: true
                text: "Normalize volume"
                checked: sound.normalize
                focusPolicy: Qt.StrongFocus
                leftPadding: 0
                onToggled: sound.setNormalize(checked)
                Keys.onReturnPressed: {
                    toggle();
                    toggled();
                }
                Accessible.name: "Normalize volume"
                Accessible.role: Accessible.CheckBox
                FocusRing {
                    shown: normalizeSwitch.visualFocus
                    radius: 4
                }
            }
        }
    }
}
