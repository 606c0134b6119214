import QtQuick
import QtQuick.Controls

// The shared loader: a progress indicator centred in the space given. Named apart from
// QtQuick's Loader, which every screen also uses.
Item {
    BusyIndicator {
        anchors.centerIn: parent
        running: true
    }
}
