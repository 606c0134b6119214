import QtQuick
import QtQuick.Controls
import QtTest
import Ostrel
import PlayerTest

// The mini player and the sheets against a real server, engine and second device.
Item {
    id: window
    width: 800
    height: 700

    Column {
        width: parent.width
        MusicSlab {
            id: slab
            width: parent.width
        }
        TextField {
            id: textField
            width: 200
        }
    }

    QueueSheet {
        id: queueSheet
    }
    SoundSheet {
        id: soundSheet
    }
    CurrentSongWatch {
        id: currentWatch
    }

    TestCase {
        id: test
        name: "PlayerSurfaces"
        when: windowShown

        function cleanup() {
            queueSheet.close();
            soundSheet.close();
            tryCompare(queueSheet, "visible", false, 5000);
            tryCompare(soundSheet, "visible", false, 5000);
            Kit.playHere();
        }

        function visibleChildren(item, name) {
            let found = [];
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i];
                if (child.objectName === name && child.visible)
                    found.push(child);
                found = found.concat(visibleChildren(child, name));
            }
            return found;
        }

        // Runs first (names sort): nothing has been chosen yet.
        function test_a_emptyQueueAndNoSlab() {
            compare(slab.height, 0, "no room without a current song");
            queueSheet.open();
            tryCompare(queueSheet, "opened", true, 5000);
            const empty = findChild(queueSheet.contentItem, "queueEmptyText");
            verify(empty.visible);
            compare(empty.text, "The queue is empty. Play a song first.");
            verify(!findChild(queueSheet.contentItem, "queueTitle").visible, "no title");
            // Opens at 60 % of the window's height.
            fuzzyCompare(queueSheet.height, queueSheet.parent.height * 0.6, 1);
        }

        function test_b_slabAppearsForTheChosenSong() {
            verify(Kit.select(0));
            tryCompare(slab, "height", 66, 5000);
            compare(findChild(slab, "slabTitle").text, Kit.song(0).songName);
            compare(findChild(slab, "slabPlayButton").tip, "Play");
        }

        function test_c_spaceTogglesPlayButNotInATextField() {
            verify(Kit.select(0));
            tryCompare(slab, "shown", true);
            textField.forceActiveFocus();
            keyClick(Qt.Key_Space);
            compare(textField.text, " ");
            wait(300);
            verify(!slab.playing && !slab.loading, "typing a space plays nothing");
            textField.focus = false;
            slab.forceActiveFocus();
            keyClick(Qt.Key_Space);
            tryCompare(slab, "playing", true, 10000);
        }

        function test_d_soundSheetLocalForm() {
            soundSheet.open();
            tryCompare(soundSheet, "opened", true, 5000);
            const content = soundSheet.contentItem;
            verify(findChild(content, "connectedOutputsTitle").visible);
            verify(findChild(content, "bluetoothButton").visible);
            const chips = visibleChildren(content, "speedChip");
            compare(chips.map(chip => chip.text), ["0.75x", "1.0x", "1.25x", "1.5x"]);
            compare(chips.map(chip => chip.checked), [false, true, false, false]);
            chips[2].clicked();
            tryCompare(chips[2], "checked", true);
            verify(!chips[1].checked);
            chips[1].clicked();
            tryCompare(chips[1], "checked", true);
        }

        function test_d_soundSheetNormalizeSwitch() {
            soundSheet.open();
            tryCompare(soundSheet, "opened", true, 5000);
            const content = soundSheet.contentItem;
            const toggle = findChild(content, "normalizeSwitch");
            verify(toggle.visible);
            compare(toggle.text, "Normalize volume");
            compare(toggle.Accessible.name, "Normalize volume");
            verify(toggle.checked, "on by default");
            verify(Kit.engineNormalizes());
            // Reached from the speed chips with Tab, switched with Space.
            const chips = visibleChildren(content, "speedChip");
            chips[chips.length - 1].forceActiveFocus(Qt.TabFocusReason);
            keyClick(Qt.Key_Tab);
            verify(toggle.activeFocus, "Tab moves on to the switch");
            keyClick(Qt.Key_Space);
            tryCompare(toggle, "checked", false);
            verify(!Kit.engineNormalizes());
            tryVerify(() => !Kit.normalizesOnNextStart(), 5000, "kept for the next start");
            keyClick(Qt.Key_Return);
            tryCompare(toggle, "checked", true);
            verify(Kit.engineNormalizes());
            tryVerify(() => Kit.normalizesOnNextStart(), 5000);
        }

        function test_e_soundSheetRemoteFormSendsEveryVolumeChange() {
            verify(Kit.controlOtherDevice());
            soundSheet.open();
            tryCompare(soundSheet, "opened", true, 5000);
            const content = soundSheet.contentItem;
            verify(!findChild(content, "connectedOutputsTitle").visible);
            verify(!findChild(content, "bluetoothButton").visible);
            compare(visibleChildren(content, "speedChip").length, 0);
            verify(!findChild(content, "normalizeSwitch").visible, "this device's engine only");
            const slider = findChild(content, "volumeSlider");
            verify(slider.visible);
            compare(slider.value, 1.0, "1.0 before the device publishes");

            Kit.publishFromOther(0.25);
            tryCompare(slider, "value", 0.25, 5000);

            Kit.clearReceived();
            // Drag the handle from the left end over the track in three moves.
            const y = slider.height / 2;
            mousePress(slider, slider.leftPadding + 2, y);
            mouseMove(slider, slider.width * 0.4, y);
            mouseMove(slider, slider.width * 0.6, y);
            mouseMove(slider, slider.width * 0.8, y);
            mouseRelease(slider, slider.width * 0.8, y);
            tryVerify(() => Kit.received.length >= 3, 5000);
            const moves = Kit.received;
            verify(moves.every(entry => entry.startsWith("volume ")), moves.join(", "));
            // One command per change, each with the slider's value at that moment.
            const values = moves.map(entry => Number(entry.split(" ")[1]));
            for (let i = 1; i < values.length; ++i)
                verify(values[i] > values[i - 1], values.join(", "));
        }

        function openLongQueue() {
            Kit.fillQueue(30);
            queueSheet.open();
            tryCompare(queueSheet, "opened", true, 5000);
            const list = findChild(queueSheet.contentItem, "queueList");
            tryCompare(list, "count", 30, 5000);
            list.positionViewAtBeginning();
            waitForRendering(list, 1000);
            return list;
        }

        // Dragging the list moves the sheet between 30 % and 90 % of the window before the
        // list scrolls; downwards the list goes back to its top before the sheet shrinks.
        function test_f_draggingTheListResizesTheSheetFirst_data() {
            // The window is 700 high: the sheet opens at 420 and may be 210 to 630.
            return [
                { tag: "up: the sheet grows", moves: [-100], height: 520, contentY: 0, closed: false },
                { tag: "up past 90 %: the list scrolls on", moves: [-300], height: 630, contentY: 90,
                  closed: false },
                { tag: "back down: the list first", moves: [-300, 150], height: 570, contentY: 0,
                  closed: false },
                { tag: "down to 30 % and a little past", moves: [240], height: 210, contentY: 0,
                  closed: false },
                { tag: "down well past 30 %: closes", moves: [300], height: 210, contentY: 0,
                  closed: true },
            ];
        }
        function test_f_draggingTheListResizesTheSheetFirst(data) {
            const list = openLongQueue();
            const start = list.mapToItem(window, list.width / 2, 40);
            let y = start.y;
            mousePress(window, start.x, y, Qt.LeftButton);
            for (const move of data.moves) {
                const steps = Math.abs(move) / 10;
                for (let i = 0; i < steps; ++i) {
                    y += move / steps;
                    mouseMove(window, start.x, y, -1, Qt.LeftButton);
                }
            }
            if (!data.closed) {
                fuzzyCompare(queueSheet.height, data.height, 1);
                fuzzyCompare(list.contentY - list.originY, data.contentY, 1);
            }
            mouseRelease(window, start.x, y, Qt.LeftButton);
            if (data.closed) {
                tryCompare(queueSheet, "visible", false, 5000);
            } else {
                wait(300);
                verify(queueSheet.opened);
                fuzzyCompare(queueSheet.height, data.height, 1);
            }
            // A drag is no click: no row of the queue was played.
            verify(!/-[0-9]+$/.test(currentWatch.songId), currentWatch.songId);
        }

        function test_g_wheelScrollsOnlyTheList() {
            const list = openLongQueue();
            const height = queueSheet.height;
            const at = list.mapToItem(window, list.width / 2, list.height / 2);
            mouseWheel(window, at.x, at.y, 0, -240);
            fuzzyCompare(list.contentY - list.originY, 120, 1);
            compare(queueSheet.height, height);
            mouseWheel(window, at.x, at.y, 0, 480);
            fuzzyCompare(list.contentY - list.originY, 0, 1);
        }
    }
}
