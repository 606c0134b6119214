pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// The places where the music can play: this device first, then every other device of
// the account. Tapping a row moves playback there.
Column {
    id: devices

    readonly property color secondaryText: "#A7A7A7"

    DevicesPanelState {
        id: panel
    }

    Repeater {
        model: panel.rows

        delegate: ItemDelegate {
            id: row

            required property int index
            required property string glyph
            required property string name
            required property string subtitle
            required property bool selected

            objectName: "deviceRow" + index
            width: devices.width
            padding: 0
            leftPadding: 0
            rightPadding: 0
            Accessible.name: name + ", " + subtitle
            onClicked: panel.choose(row.index)

            contentItem: RowLayout {
                spacing: 16

                Label {
                    objectName: "deviceIcon"
                    textFormat: Text.PlainText
                    text: row.glyph
                    font.family: AppTheme.iconFont
                    font.pixelSize: 24
                    color: row.selected ? AppTheme.accent : devices.secondaryText
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2

                    Label {
                        objectName: "deviceName"
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: row.name
                        elide: Text.ElideRight
                        font.pixelSize: 16
                        color: row.selected ? AppTheme.accent : AppTheme.textOnSurface
                    }
                    Label {
                        objectName: "deviceSubtitle"
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: row.subtitle
                        elide: Text.ElideRight
                        font.pixelSize: 14
                        color: devices.secondaryText
                    }
                }
                Label {
                    objectName: "selectedMark"
                    textFormat: Text.PlainText
                    visible: row.selected
                    text: "check"
                    font.family: AppTheme.iconFont
                    font.pixelSize: 24
                    color: AppTheme.accent
                }
            }

            // Keyboard focus shows as an outline; the style's highlight covers hover and press.
            Rectangle {
                anchors.fill: parent
                visible: row.visualFocus
                color: "transparent"
                border.color: AppTheme.accent
                border.width: 1
                radius: 4
            }
        }
    }

    Label {
        objectName: "devicesNote"
        textFormat: Text.PlainText
        width: devices.width
        visible: text !== ""
        topPadding: 4
        bottomPadding: 4
        text: panel.note
        wrapMode: Text.WordWrap
        color: devices.secondaryText
    }
}
