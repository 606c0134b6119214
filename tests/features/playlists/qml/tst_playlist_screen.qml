import QtQuick
import QtTest
import Ostrel

// The playlist screen against a real server: the rows are the server's entries, and what
// the keyboard and the buttons change there is what the server holds afterwards.
Item {
    id: root
    width: 800
    height: 900

    // Plays the message view's part, whose exit animation would let the next message in.
    Connections {
        target: App.snackbar
        function onChanged() {
            if (!App.snackbar.shown)
                App.snackbar.exitFinished();
        }
    }

    Component {
        id: screenComponent
        PlaylistScreen {
            width: root.width
            height: root.height
        }
    }
    Component {
        id: songMenuComponent
        SongMenuLoader {}
    }

    TestCase {
        name: "PlaylistScreen"
        when: windowShown

        function openScreen(name) {
            const playlist = fixture.makePlaylist(name);
            const screen = createTemporaryObject(screenComponent, root, {routeExtra: playlist});
            const rows = findChild(screen, "playlistSongRows");
            tryCompare(rows, "count", 3, 10000);
            return {screen: screen, rows: rows, id: playlist.id};
        }

        function shownOrder(rows) {
            const ids = [];
            for (let i = 0; i < rows.count; ++i) {
                rows.currentIndex = i;
                ids.push(rows.currentItem.song.id);
            }
            return ids;
        }

        function test_reorder_data() {
            const a = 0, b = 1, c = 2;
            return [
                {tag: "first row down", row: 0, key: Qt.Key_Down, times: 1, order: [b, a, c], focused: 1},
                {tag: "last row up twice", row: 2, key: Qt.Key_Up, times: 2, order: [c, a, b], focused: 0},
                {tag: "first row up stays", row: 0, key: Qt.Key_Up, times: 1, order: [a, b, c], focused: 0},
            ];
        }

        // Alt+Up and Alt+Down move the focused row and keep the focus on it; the server's
        // order follows.
        function test_reorder(data) {
            const s = openScreen("Keys " + data.tag);
            const ids = fixture.songIds();
            const expected = data.order.map(i => ids[i]);
            s.rows.forceActiveFocus();
            s.rows.currentIndex = data.row;
            for (let i = 0; i < data.times; ++i)
                keyClick(data.key, Qt.AltModifier);
            compare(s.rows.currentIndex, data.focused);
            verify(s.rows.activeFocus);
            const focusedSong = s.rows.currentItem.song.id;
            compare(focusedSong, expected[data.focused]);
            tryVerify(() => JSON.stringify(fixture.serverOrder(s.id)) === JSON.stringify(expected),
                      10000, JSON.stringify(fixture.serverOrder(s.id)));
            compare(shownOrder(s.rows), expected);
        }

        // Drags the row's handle by `places` rows with the pointer, in small steps.
        function dragRow(rows, row, places) {
            const entry = rows.itemAtIndex(row);
            const handle = findChild(entry, "dragHandle");
            verify(handle);
            const start = handle.mapToItem(root, handle.width / 2, handle.height / 2);
            const distance = places * entry.height;
            mousePress(root, start.x, start.y);
            for (let step = 1; step <= 10; ++step)
                mouseMove(root, start.x, start.y + distance * step / 10);
            mouseRelease(root, start.x, start.y + distance);
        }

        function test_dragReorder_data() {
            const a = 0, b = 1, c = 2;
            return [
                {tag: "first row two down", row: 0, places: 2, order: [b, c, a], focused: 2},
                {tag: "last row far up", row: 2, places: -5, order: [c, a, b], focused: 0},
                {tag: "less than half a row", row: 1, places: 0.3, order: [a, b, c], focused: 1},
            ];
        }

        // A row dragged by its handle lands where it was let go, focused, and the server's
        // order follows.
        function test_dragReorder(data) {
            const s = openScreen("Drag " + data.tag);
            const ids = fixture.songIds();
            const expected = data.order.map(i => ids[i]);
            dragRow(s.rows, data.row, data.places);
            compare(s.rows.currentIndex, data.focused);
            verify(s.rows.activeFocus);
            compare(s.rows.currentItem.song.id, expected[data.focused]);
            // Put down in its place: the dragged row no longer floats.
            compare(findChild(s.rows.currentItem, "playlistEntryBody").y, 0);
            tryVerify(() => JSON.stringify(fixture.serverOrder(s.id)) === JSON.stringify(expected),
                      10000, JSON.stringify(fixture.serverOrder(s.id)));
            compare(shownOrder(s.rows), expected);
        }

        function test_removeARow() {
            const s = openScreen("Remove");
            const ids = fixture.songIds();
            s.rows.currentIndex = 1;
            const button = findChild(s.rows.currentItem, "removeFromPlaylistButton");
            mouseClick(button);
            tryCompare(s.rows, "count", 2);
            tryVerify(() => fixture.serverOrder(s.id).length === 2, 10000);
            compare(fixture.serverOrder(s.id), [ids[0], ids[2]]);
            tryCompare(findChild(s.screen, "playlistSongCount"), "text", "2 songs");
        }

        // A song's menu is made when first asked for and then kept: a row handed another
        // song offers that song, not the one the menu was made with.
        function test_keptMenuFollowsItsSong() {
            const s = openScreen("Menu songs");
            s.rows.currentIndex = 0;
            const first = s.rows.currentItem.song;
            s.rows.currentIndex = 1;
            const second = s.rows.currentItem.song;
            const loader = createTemporaryObject(songMenuComponent, root, {song: first});
            verify(!loader.item, "nothing made before it is asked for");

            loader.openPicker();
            const picker = findChild(loader.item, "addToPlaylistDialog");
            tryCompare(picker, "opened", true, 5000);
            compare(picker.song.id, first.id);
            picker.close();
            tryCompare(picker, "visible", false, 5000);

            loader.song = second;
            loader.openPicker();
            compare(findChild(loader.item, "addToPlaylistDialog"), picker, "the same picker");
            tryCompare(picker, "opened", true, 5000);
            compare(picker.song.id, second.id);
            picker.close();
            tryCompare(picker, "visible", false, 5000);
        }

        function test_rename() {
            const s = openScreen("Before");
            mouseClick(findChild(s.screen, "renamePlaylistButton"));
            const dialog = s.screen.renameDialog;
            tryCompare(dialog, "opened", true);
            const field = dialog.nameField;
            tryVerify(() => field.activeFocus);
            compare(field.text, "Before");
            keyClick(Qt.Key_A, Qt.ControlModifier);
            for (const c of "After")
                keyClick(c);
            keyClick(Qt.Key_Return);
            tryCompare(findChild(s.screen, "screenTitle"), "text", "After");
            tryVerify(() => fixture.serverName(s.id) === "After", 10000);
        }

        // Deleting asks first; "Cancel" keeps the playlist.
        function test_deleteAsksFirst() {
            const s = openScreen("Doomed");
            const dialog = s.screen.deleteDialog;
            mouseClick(findChild(s.screen, "deletePlaylistButton"));
            tryCompare(dialog, "opened", true);
            mouseClick(findChild(dialog.footer, "deletePlaylistCancel"));
            tryCompare(dialog, "visible", false);
            compare(fixture.serverName(s.id), "Doomed");

            mouseClick(findChild(s.screen, "deletePlaylistButton"));
            tryCompare(dialog, "opened", true);
            mouseClick(findChild(dialog.footer, "deletePlaylistConfirm"));
            tryVerify(() => fixture.serverName(s.id) === "", 10000);
        }

        function test_staleMoveIsShownAndReloaded_data() {
            return [{tag: "by the keys", drag: false}, {tag: "by a drag", drag: true}];
        }

        // The other device moved a song first: the stale move is refused, its text shows,
        // and the rows become the server's.
        function test_staleMoveIsShownAndReloaded(data) {
            // Another message first, so that the refusal's is seen to arrive.
            App.snackbar.show("Stale " + data.tag);
            tryCompare(App.snackbar, "message", "Stale " + data.tag, 10000);
            const s = openScreen("Stale " + data.tag);
            const ids = fixture.songIds();
            verify(fixture.moveLastFirstElsewhere(s.id));
            s.rows.forceActiveFocus();
            s.rows.currentIndex = 0;
            if (data.drag)
                dragRow(s.rows, 0, 1);
            else
                keyClick(Qt.Key_Down, Qt.AltModifier);
            tryCompare(App.snackbar, "message",
                       "The playlist was changed elsewhere. Load it again and retry.", 10000);
            tryVerify(() => JSON.stringify(shownOrder(s.rows))
                      === JSON.stringify([ids[2], ids[0], ids[1]]), 10000);
        }
    }
}
