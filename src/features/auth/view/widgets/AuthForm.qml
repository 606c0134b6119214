import QtQuick

// The account form: 8 units of padding, the column centred in the space and scrollable
// when it does not fit.
Flickable {
    id: scroller

    default property alias entries: column.data

    // Hidden while its request runs. A hidden field keeps the keyboard, so a held Return
    // would send the form again; a disabled one lets go of it and takes it back when enabled.
    enabled: visible
    clip: true
    contentWidth: width
    contentHeight: Math.max(height, column.height + 16)
    boundsBehavior: Flickable.StopAtBounds

    Column {
        id: column
        x: 8
        y: Math.max(8, (scroller.contentHeight - height) / 2)
        width: scroller.width - 16
        spacing: 0
    }
}
