import QtQuick

// Where the sound sheet shows the list of devices that can play (the remote feature's
// device list goes here).
Item {
    implicitHeight: 8
}
