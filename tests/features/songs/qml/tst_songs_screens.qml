import QtQuick
import QtTest
import Ostrel

// The songs screens against a real server with three songs, two of them favourites.
Item {
    id: root
    width: 800
    height: 900

    Component {
        id: homeComponent
        HomeScreen {
            width: root.width
            height: root.height
        }
    }
    Component {
        id: libraryComponent
        LibraryScreen {
            width: root.width
            height: root.height
        }
    }

    TestCase {
        name: "SongsScreens"
        when: windowShown

        function visibleChildren(item, name) {
            const found = [];
            const visit = node => {
                if (!node.visible)
                    return;
                if (node.objectName === name)
                    found.push(node);
                for (let i = 0; i < node.children.length; ++i)
                    visit(node.children[i]);
            };
            visit(item);
            return found;
        }

        function search(screen, text) {
            const field = findChild(screen, "searchField");
            field.forceActiveFocus();
            field.selectAll();
            keyClick(Qt.Key_Delete);
            for (const c of text)
                keyClick(c);
            keyClick(Qt.Key_Return);
        }

        function test_1_homePageWithThreeSongs() {
            const screen = createTemporaryObject(homeComponent, root);
            tryVerify(() => findChild(screen, "homePage") !== null, 10000);
            const carousel = findChild(screen, "latestSongsCarousel");
            tryCompare(carousel, "count", 3, 10000);
            compare(findChild(screen, "latestHeading").text, "Latest today");
            verify(!findChild(screen, "recentlyPlayedGrid").visible, "nothing played yet");
            compare(visibleChildren(carousel, "songCard").length, 3);
            verify(!carousel.footerItem.visible, "no next page");
        }

        function test_2_searchShowsRowsWithArtistAndDate() {
            const screen = createTemporaryObject(homeComponent, root);
            const model = screen.screenModel;
            tryCompare(model.allSongs, "count", 3, 10000);
            const song = model.allSongs.at(0);
            search(screen, song.songName);
            tryVerify(() => findChild(screen, "songRows") !== null, 10000);
            const rows = findChild(screen, "songRows");
            tryVerify(() => rows.count >= 1, 10000);
            const subtitles = visibleChildren(rows, "rowSubtitle").map(t => t.text);
            verify(subtitles.indexOf(song.artist + " · " + Format.date(song.createdAt)) >= 0,
                   JSON.stringify(subtitles));

            search(screen, "zzz no such song");
            tryVerify(() => findChild(screen, "centredText") !== null, 10000);
            compare(findChild(screen, "centredText").text, "No songs match \"zzz no such song\".");

            mouseClick(findChild(screen, "clearSearchButton"));
            tryVerify(() => findChild(screen, "homePage") !== null, 10000);
        }

        function test_3_libraryEndsWithTheUploadEntry() {
            const screen = createTemporaryObject(libraryComponent, root);
            tryVerify(() => findChild(screen, "songRows") !== null, 10000);
            const rows = findChild(screen, "songRows");
            tryCompare(rows, "count", 2, 10000);
            rows.forceLayout();
            const trailing = findChild(rows, "uploadEntry");
            verify(trailing.visible);
            verify(trailing.mapToItem(rows.contentItem, 0, 0).y
                   >= rows.itemAtIndex(1).y + rows.itemAtIndex(1).height);
        }

        function test_4_unmarkingHidesTheRowAndARefusalBringsItBack() {
            const screen = createTemporaryObject(libraryComponent, root);
            tryVerify(() => findChild(screen, "songRows") !== null, 10000);
            const rows = findChild(screen, "songRows");
            tryCompare(rows, "count", 2, 10000);
            rows.forceLayout();
            // The id itself: a song read from a row goes with the row.
            const firstId = rows.itemAtIndex(0).song.id;

            testSession.breakToken();
            mouseClick(findChild(rows.itemAtIndex(0), "favoriteButton"));
            compare(rows.count, 1, "hidden at once");
            tryCompare(rows, "count", 2, 10000);
            // The view lays out a change of its model before its next frame; the rows are read
            // once it has.
            rows.forceLayout();
            compare(rows.itemAtIndex(0).song.id, firstId);
            testSession.restoreToken();

            // Accepted: hidden at once, and the library is fetched again without it.
            mouseClick(findChild(rows.itemAtIndex(0), "favoriteButton"));
            compare(rows.count, 1);
            wait(500);
            tryCompare(rows, "count", 1, 10000);
            rows.forceLayout();
            verify(rows.itemAtIndex(0).song.id !== firstId);
        }
    }
}
