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
    readonly property real rowHeight: 56
    // Rows shown at once; the rest scroll into the list's own view, which makes only the
    // rows it shows, so a long list costs what a short one does.
    readonly property real shownRows: 5.5

    // Moves the focus to a row, bringing it into view first: rows out of view do not exist
    // yet, so the focus chain alone would stop at the last one made.
    function focusRow(index: int, reason: int): bool {
        if (index < 0 || index >= list.count)
            return false;
        list.positionViewAtIndex(index, ListView.Contain);
        const row = list.itemAtIndex(index);
        if (!row)
            return false;
        row.forceActiveFocus(reason);
        return true;
    }

    DevicesPanelState {
        id: panel
    }

    ListView {
        id: list
        objectName: "deviceList"
        width: devices.width
        height: Math.min(count, devices.shownRows) * devices.rowHeight
        clip: true
        interactive: count > devices.shownRows
        boundsBehavior: Flickable.StopAtBounds
        model: panel.rows
        Accessible.role: Accessible.List
        Accessible.name: "Devices"
        ScrollBar.vertical: ScrollBar {
            policy: ScrollBar.AsNeeded
        }

        delegate: ListRow {
            id: row

            required property int index
            required property string glyph
            required property string name
            required property string subtitle
            required property bool selected

            objectName: "deviceRow" + index
            width: list.width
            height: devices.rowHeight
            padding: 0
            leftPadding: 0
            rightPadding: 0
            Accessible.name: name + ", " + subtitle
            onClicked: panel.choose(row.index)
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            Keys.onTabPressed: event => event.accepted = devices.focusRow(row.index + 1,
                                                                          Qt.TabFocusReason)
            Keys.onBacktabPressed: event => event.accepted = devices.focusRow(row.index - 1,
                                                                              Qt.BacktabFocusReason)
            onActiveFocusChanged: if (activeFocus) list.positionViewAtIndex(row.index, ListView.Contain)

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
