import QtQuick
import QtQuick.Controls

// A fixed note: the system, not the app, decides where the sound goes.
Label {
    objectName: "outputsNote"
    textFormat: Text.PlainText
    topPadding: 8
    bottomPadding: 8
    wrapMode: Text.WordWrap
    color: "#A7A7A7"
    text: "This platform does not tell apps which outputs are connected. The sound goes where the system sends it."
}
