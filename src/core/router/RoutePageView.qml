import QtQuick
import Ostrel

// One page of a navigation stack: the route's screen, with its enter and exit transition.
// The pages below stay alive and keep their state; this one takes all input over them,
// and once it is in place they are hidden, so that nothing draws what nobody sees.
Item {
    id: page
    objectName: "routePage"

    required property int pageKey
    required property string screen
    required property var screenProperties
    required property int transition
    required property bool leaving
    required property int index
    // A page in place lies over this one.
    property bool covered: false

    // Emitted when the page is in place, and when a popped page has finished leaving.
    signal entered(int pageKey)
    signal exited(int pageKey)

    visible: !covered

    // 0: out of place, 1: in place.
    property real progress: transition === RouteTransition.None ? 1 : 0

    y: transition === RouteTransition.SlideUp ? (1 - progress) * height : 0
    opacity: transition === RouteTransition.Fade ? progress : 1

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        onWheel: wheel => wheel.accepted = true
    }

    Loader {
        id: content
        anchors.fill: parent
        focus: true
    }

    // The player's slide: 300 ms each way through an ease-in curve; leaving runs the same
    // path backwards (an ease-out in time). Other pages fade in and out.
    NumberAnimation {
        id: enter
        target: page
        property: "progress"
        to: 1
        duration: page.transition === RouteTransition.SlideUp ? 300 : 200
        easing.type: Easing.InQuad
        onFinished: page.entered(page.pageKey)
    }
    NumberAnimation {
        id: exit
        target: page
        property: "progress"
        to: 0
        duration: page.transition === RouteTransition.SlideUp ? 300 : 200
        easing.type: Easing.OutQuad
        onFinished: page.exited(page.pageKey)
    }

    onLeavingChanged: {
        if (!leaving)
            return;
        if (transition === RouteTransition.None) {
            exited(pageKey);
        } else {
            enter.stop();
            exit.start();
        }
    }

    Component.onCompleted: {
        content.setSource(screen, screenProperties);
        if (transition !== RouteTransition.None)
            enter.start();
    }
}
