import QtQuick
import QtQuick.Controls
import Ostrel

// The song rows of a list, with the trailing entry, pulled down to refresh. A new search
// starts at the top.
ListView {
    id: rows

    required property SongsScreenModel screenModel
    required property var statusOf

    objectName: "songRows"
    model: screenModel.visibleSongs
    clip: true
    flickableDirection: Flickable.VerticalFlick
    boundsBehavior: Flickable.DragOverBounds
    cacheBuffer: 600
    activeFocusOnTab: true
    keyNavigationEnabled: true
    Accessible.role: Accessible.List
    Accessible.name: "Songs"
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

    // The trailing progress entry counts as built once it lies within the view or its
    // look-ahead area; the list's own guard absorbs repeated calls.
    function checkTrailing() {
        if (screenModel.trailing === SongsView.Progress && footerItem !== null
                && footerItem.y - contentY < height + cacheBuffer)
            loadLater.restart();
    }
    onContentYChanged: checkTrailing()
    onHeightChanged: checkTrailing()
    onCountChanged: checkTrailing()
    Component.onCompleted: checkTrailing()

    Connections {
        target: rows.screenModel
        function onSearchTextChanged() { rows.positionViewAtBeginning(); }
        function onListChanged() { rows.checkTrailing(); }
    }

    // Asked for while the view lays out: the next page is loaded once that is over.
    Timer {
        id: loadLater
        interval: 0
        onTriggered: rows.screenModel.loadMore()
    }

    // The view makes its delegates and footer outside this file's context, so they cannot be
    // bound components here (the footer fails to appear); they read this list's ids as plain
    // components do, which qmllint reports.
    // qmllint disable unqualified
    delegate: SongRow {
        required property string songId
        width: rows.width
        library: rows.screenModel.favorites
        status: rows.statusOf(songId)
        selected: songId === rows.screenModel.highlightedId
        onClicked: rows.screenModel.openSong(song)
        onPlayPressed: rows.screenModel.playSong(song, false)
    }

    footer: Item {
        objectName: "trailingEntry"
        width: rows.width
        height: rows.screenModel.trailing === SongsView.None ? 0
              : rows.screenModel.trailing === SongsView.Upload ? upload.implicitHeight
              : rows.screenModel.trailing === SongsView.Progress ? 64 : failure.implicitHeight + 24

        // Built while still in the look-ahead area: turning there would redraw the window
        // all the time for nothing seen.
        BusyIndicator {
            objectName: "trailingProgress"
            anchors.centerIn: parent
            visible: rows.screenModel.trailing === SongsView.Progress
            running: visible && parent.y - rows.contentY < rows.height
        }
        Column {
            id: failure
            anchors.centerIn: parent
            width: parent.width - 32
            visible: rows.screenModel.trailing === SongsView.LoadMoreError
            spacing: 4

            Text {
                objectName: "loadMoreErrorText"
                textFormat: Text.PlainText
                width: parent.width
                text: rows.screenModel.loadMoreError
                wrapMode: Text.Wrap
                maximumLineCount: 4
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignHCenter
                color: AppTheme.textOnSurface
            }
            Button {
                objectName: "loadMoreRetryButton"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Retry"
                flat: true
                onClicked: rows.screenModel.loadMore()
            }
        }
        UploadEntry {
            id: upload
            width: parent.width
            visible: rows.screenModel.trailing === SongsView.Upload
            onClicked: rows.screenModel.uploadSong()
        }
    }
    // qmllint enable unqualified
}
