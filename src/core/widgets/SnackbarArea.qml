import QtQuick
import Ostrel

// Shows the presenter's message at the bottom of the window.
Item {
    id: area

    required property SnackbarPresenter presenter

    height: bar.height + 16
    clip: true

    Rectangle {
        id: bar
        objectName: "snackbar"

        x: 8
        width: area.width - 16
        height: label.implicitHeight + 28
        radius: 4
        color: "#323232"
        y: area.presenter.shown ? 8 : area.height + 8

        // A click on the message stays with it instead of reaching what lies below.
        MouseArea {
            anchors.fill: parent
            enabled: area.presenter.shown
            hoverEnabled: true
        }

        Text {
            id: label
            objectName: "snackbarText"
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            x: 16
            width: parent.width - 32
            wrapMode: Text.Wrap
            maximumLineCount: 4
            elide: Text.ElideRight
            text: area.presenter.message
            color: "#FFFFFF"
            font.pixelSize: 14
        }

        Behavior on y {
            SequentialAnimation {
                NumberAnimation { duration: 250; easing.type: Easing.OutCubic }
                ScriptAction {
                    script: if (!area.presenter.shown) area.presenter.exitFinished()
                }
            }
        }
    }
}
