import QtQuick

// One page of a navigation stack: the route's screen, with its enter and exit transition.
// The pages below stay alive and keep their state; this one takes all input over them.
Item {
    id: page

    required property int pageKey
    required property string screen
    required property var screenProperties
    required property string transition
    required property bool leaving

    // Emitted when a popped page has finished leaving.
    signal exited(int pageKey)

    // 0: out of place, 1: in place.
    property real progress: transition === "none" ? 1 : 0

    y: transition === "slideUp" ? (1 - progress) * height : 0
    opacity: transition === "default" ? progress : 1

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: wheel => wheel.accepted = true
    }

    Loader {
        id: content
        anchors.fill: parent
        focus: true
    }

    // The player's slide: 300 ms each way through an ease-in curve; leaving runs the same
    // path backwards. Other pages fade in and out.
    NumberAnimation {
        id: enter
        target: page
        property: "progress"
        to: 1
        duration: page.transition === "slideUp" ? 300 : 200
        easing.type: Easing.BezierSpline
        easing.bezierCurve: [0.42, 0.0, 1.0, 1.0, 1.0, 1.0]
    }
    NumberAnimation {
        id: exit
        target: page
        property: "progress"
        to: 0
        duration: page.transition === "slideUp" ? 300 : 200
        easing.type: Easing.BezierSpline
        easing.bezierCurve: [0.0, 0.0, 0.58, 1.0, 1.0, 1.0]
        onFinished: page.exited(page.pageKey)
    }

    onLeavingChanged: {
        if (!leaving)
            return;
        if (transition === "none") {
            exited(pageKey);
        } else {
            enter.stop();
            exit.start();
        }
    }

    Component.onCompleted: {
        content.setSource(screen, screenProperties);
        if (transition !== "none")
            enter.start();
    }
}
