import QtQuick
import QtTest
import Ostrel

// The account screens' gradient button answers the pointer and the keyboard, and looks
// as before when left alone.
Item {
    id: root
    width: 500
    height: 200

    Item {
        id: before
        objectName: "before"
        focus: true
        activeFocusOnTab: true
    }
    Component {
        id: buttonComponent
        AuthGradientButton {
            x: 20
            y: 40
            buttonText: "Sign In"
        }
    }

    TestCase {
        name: "GradientButton"
        when: windowShown

        // A point on the gradient away from the label, and one on the edge.
        function inside(button) { return Qt.point(12, button.height / 2); }
        function edge(button) { return Qt.point(button.width / 2, 1); }
        function colorAt(button, point) {
            return grabImage(button).pixel(point.x, point.y);
        }

        function test_feedback() {
            const button = createTemporaryObject(buttonComponent, root);
            const control = findChild(button, "gradientButton");
            waitForRendering(button);
            const restInside = colorAt(button, inside(button));
            const restEdge = colorAt(button, edge(button));

            mouseMove(button, inside(button).x, inside(button).y);
            tryVerify(() => control.hovered, 3000);
            waitForRendering(button);
            const hovered = colorAt(button, inside(button));
            verify(!Qt.colorEqual(hovered, restInside), "hover shows");

            mousePress(button, inside(button).x, inside(button).y);
            waitForRendering(button);
            const pressed = colorAt(button, inside(button));
            verify(!Qt.colorEqual(pressed, restInside), "press shows");
            verify(!Qt.colorEqual(pressed, hovered), "press differs from hover");
            mouseRelease(button, inside(button).x, inside(button).y);

            mouseMove(root, root.width - 2, root.height - 2);
            tryVerify(() => !control.hovered, 3000);
            waitForRendering(button);
            verify(Qt.colorEqual(colorAt(button, inside(button)), restInside), "rest look kept");

            // Reached by Tab, the button shows its focus.
            before.forceActiveFocus();
            waitForRendering(button);
            verify(Qt.colorEqual(colorAt(button, edge(button)), restEdge));
            keyClick(Qt.Key_Tab);
            tryVerify(() => control.activeFocus, 3000);
            waitForRendering(button);
            verify(!Qt.colorEqual(colorAt(button, edge(button)), restEdge), "focus shows");
            before.forceActiveFocus();
            waitForRendering(button);
            verify(Qt.colorEqual(colorAt(button, edge(button)), restEdge), "focus ring goes");
        }
    }
}
