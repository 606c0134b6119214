import QtQuick

// Where the sound sheet shows the note about audio outputs (the remote feature's).
Item {
    implicitHeight: 8
}
