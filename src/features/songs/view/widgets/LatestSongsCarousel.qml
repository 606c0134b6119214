import QtQuick
import QtQuick.Controls
import Ostrel

// The "Latest today" strip: one card per loaded song, dragged with the mouse or scrolled
// with the wheel and trackpad, and a footer that loads the next page when it comes near
// (or shows the load-more error with "Retry").
ListView {
    id: carousel

    required property SongListModel songs
    required property bool hasMore
    required property string loadMoreError
    // The status of a song id, as the rows show it (SongsView.Status).
    required property var statusOf

    signal loadMore()
    signal open(songModel song)
    signal play(songModel song)

    objectName: "latestSongsCarousel"
    height: 260
    orientation: ListView.Horizontal
    spacing: 16
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    cacheBuffer: 400
    model: songs
    ScrollBar.horizontal: ScrollBar { policy: ScrollBar.AsNeeded }

    // The footer counts as built once it lies within the view or its look-ahead area.
    function footerNear(): bool {
        return footerItem !== null && footerItem.x - contentX < width + cacheBuffer;
    }
    function checkFooter() {
        if (hasMore && loadMoreError === "" && footerNear())
            loadLater.restart();
    }
    onContentXChanged: checkFooter()
    onWidthChanged: checkFooter()
    onCountChanged: checkFooter()
    onHasMoreChanged: checkFooter()
    onLoadMoreErrorChanged: checkFooter()
    Component.onCompleted: checkFooter()

    // Asked for while the view lays out: the next page is loaded once that is over.
    Timer {
        id: loadLater
        interval: 0
        onTriggered: carousel.loadMore()
    }

    // The view makes its delegates and footer outside this file's context, so they cannot be
    // bound components here (the footer fails to appear); they read this list's ids as plain
    // components do, which qmllint reports.
    // qmllint disable unqualified
    delegate: SongCard {
        required property string songId
        status: carousel.statusOf(songId)
        onTapped: carousel.open(song)
        onPlayPressed: carousel.play(song)
    }

    footer: Item {
        objectName: "carouselFooter"
        visible: carousel.hasMore
        width: !carousel.hasMore ? 0 : carousel.loadMoreError === "" ? 64 + carousel.spacing
                                                                    : 180 + carousel.spacing
        height: 180

        // The footer is built while still in the look-ahead area; a spinner turning there
        // would redraw the window all the time for nothing seen.
        BusyIndicator {
            objectName: "carouselSpinner"
            anchors.centerIn: parent
            anchors.horizontalCenterOffset: carousel.spacing / 2
            visible: carousel.loadMoreError === ""
            running: visible && carousel.hasMore && parent.x - carousel.contentX < carousel.width
        }
        Column {
            x: carousel.spacing
            width: 180
            anchors.verticalCenter: parent.verticalCenter
            visible: carousel.loadMoreError !== ""
            spacing: 8

            Text {
                textFormat: Text.PlainText
                width: parent.width
                text: carousel.loadMoreError
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                color: AppTheme.textOnSurface
            }
            Button {
                objectName: "carouselRetryButton"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Retry"
                flat: true
                onClicked: carousel.loadMore()
            }
        }
    }
    // qmllint enable unqualified
}
