import QtQuick
import QtQuick.Controls
import Ostrel

// Pull to refresh for a list on a desktop: drag it down past its top with the mouse, or
// scroll past its top with the trackpad, or keep turning the wheel there. Lay it over the list; it passes every event on.
Item {
    id: indicator

    required property Flickable flickable
    required property bool refreshing

    signal refreshRequested()

    readonly property alias pull: pullState

    PullToRefreshState {
        id: pullState
        refreshing: indicator.refreshing
        onRefreshRequested: indicator.refreshRequested()
    }

    Connections {
        target: indicator.flickable
        function onVerticalOvershootChanged() {
            if (indicator.flickable !== null && indicator.flickable.dragging)
                pullState.drag(indicator.flickable.verticalOvershoot);
        }
        function onDraggingChanged() {
            if (indicator.flickable !== null && !indicator.flickable.dragging)
                pullState.release();
        }
    }

    // Sees the wheel first and lets it through to the list.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        onWheel: wheel => {
            const atTop = indicator.flickable !== null && indicator.flickable.atYBeginning;
            if (wheel.pixelDelta.y !== 0)
                pullState.wheel(wheel.pixelDelta.y, atTop);
            else
                pullState.wheelNotches(wheel.angleDelta.y / 120, atTop);
            quiet.restart();
            wheel.accepted = false;
        }
    }
    Timer {
        id: quiet
        interval: 300
        onTriggered: pullState.wheelEnded()
    }

    Rectangle {
        objectName: "refreshIndicator"
        anchors.horizontalCenter: parent.horizontalCenter
        width: 40
        height: 40
        radius: 20
        color: "#2A2A2A"
        visible: pullState.indicatorShown
        y: indicator.refreshing ? 16 : -40 + pullState.progress * 56

        BusyIndicator {
            anchors.centerIn: parent
            width: 28
            height: 28
            padding: 0
            running: indicator.refreshing
            visible: indicator.refreshing
        }
        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            visible: !indicator.refreshing
            text: "refresh"
            rotation: pullState.progress * 270
            opacity: 0.4 + 0.6 * pullState.progress
            font.family: AppTheme.iconFont
            font.pixelSize: 24
            color: AppTheme.accent
        }
    }
}
