import QtQuick
import QtQuick.Controls
import Ostrel

// Home with an empty search: the recently played grid, "Latest today" and the carousel.
// It can always be pulled to refresh, even when it is shorter than the screen.
Flickable {
    id: page

    required property SongsScreenModel screenModel
    required property var statusOf

    objectName: "homePage"
    clip: true
    contentWidth: width
    contentHeight: column.height + 32
    flickableDirection: Flickable.VerticalFlick
    boundsBehavior: Flickable.DragOverBounds
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

    Column {
        id: column
        x: 16
        y: 8
        width: page.width - 32
        spacing: 16

        RecentlyPlayedGrid {
            width: parent.width
            visible: page.screenModel.recentSongs.count > 0
            songs: page.screenModel.recentSongs
            onOpen: song => page.screenModel.openSong(song)
        }
        Text {
            objectName: "latestHeading"
            textFormat: Text.PlainText
            text: "Latest today"
            font.pixelSize: 24
            font.bold: true
            color: AppTheme.textOnSurface
        }
        LatestSongsCarousel {
            width: parent.width
            songs: page.screenModel.allSongs
            hasMore: page.screenModel.hasMore
            loadMoreError: page.screenModel.loadMoreError
            statusOf: page.statusOf
            onLoadMore: page.screenModel.loadMore()
            onOpen: song => page.screenModel.openSong(song)
            onPlay: song => page.screenModel.playSong(song, true)
        }
    }
}
