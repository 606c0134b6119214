import QtQuick
import QtQuick.Controls

// A progress indicator centred in the space given.
Item {
    BusyIndicator {
        anchors.centerIn: parent
        running: true
    }
}
