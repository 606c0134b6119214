pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Ostrel

// A modal bottom sheet for the desktop: a panel that rises from the bottom of the
// window, with a drag handle. Dragging the handle resizes it between its smallest and
// largest height; dragging it well below the smallest, a click outside it or Escape
// closes it.
Popup {
    id: sheet

    // Fractions of the window's height. A sheet that fits its content is as tall as the
    // content, at most `maxFraction` of the window, and scrolls inside.
    property real minFraction: 0.3
    property real maxFraction: 0.9
    property real initialFraction: 0.6
    property bool fitContent: false
    // The height the content asks for when `fitContent` is set.
    property real contentNeeds: 0

    readonly property real available: parent ? parent.height : 0
    readonly property real handleHeight: 28
    readonly property real maxHeight: fitContent
                                      ? Math.min(contentNeeds + handleHeight, available * maxFraction)
                                      : available * maxFraction
    readonly property real minHeight: fitContent ? maxHeight : available * minFraction

    // The height chosen by dragging, and how far the sheet is pulled down past its smallest.
    property real chosenHeight: available * initialFraction
    property real pull: 0
    // 0 below the window, 1 in place.
    property real rise: 0

    parent: Overlay.overlay
    modal: true
    dim: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 0
    topPadding: handleHeight

    width: parent ? Math.min(parent.width, 720) : 0
    height: fitContent ? maxHeight : Math.max(minHeight, Math.min(chosenHeight, maxHeight))
    x: parent ? (parent.width - width) / 2 : 0
    y: available - (height - pull) * rise

    onAboutToShow: {
        chosenHeight = available * initialFraction;
        pull = 0;
    }

    enter: Transition {
        NumberAnimation { property: "rise"; from: 0; to: 1; duration: 250; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "rise"; to: 0; duration: 200; easing.type: Easing.InCubic }
    }

    background: Item {
        clip: true
        Rectangle {
            width: parent.width
            height: parent.height + radius
            radius: 16
            color: "#1E1E1E"
        }
    }

    Overlay.modal: Rectangle {
        color: "#80000000"
    }

    // The drag handle, above the content.
    Item {
        id: handle
        objectName: "sheetHandle"
        parent: sheet.background
        width: parent.width
        height: sheet.handleHeight

        property real startHeight: 0

        Rectangle {
            anchors.centerIn: parent
            width: 32
            height: 4
            radius: 2
            color: handleHover.hovered || handleDrag.active ? "#CFCFCF" : "#8A8A8A"
        }
        HoverHandler {
            id: handleHover
            cursorShape: Qt.SizeVerCursor
        }
        DragHandler {
            id: handleDrag
            target: null
            xAxis.enabled: false
            onActiveChanged: {
                if (active) {
                    handle.startHeight = sheet.height;
                    return;
                }
                if (SheetRules.closesOnRelease(handle.startHeight, translation.y, sheet.minHeight))
                    sheet.close();
                sheet.pull = 0;
            }
            onTranslationChanged: {
                if (!active)
                    return;
                sheet.chosenHeight = SheetRules.heightAfter(handle.startHeight, translation.y,
                                                            sheet.minHeight, sheet.maxHeight);
                sheet.pull = SheetRules.pullDown(handle.startHeight, translation.y, sheet.minHeight);
            }
        }
    }
}
