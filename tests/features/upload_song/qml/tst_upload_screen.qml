import QtQuick
import QtQuick.Controls.Material
import QtTest
import Ostrel
import UploadTest

Item {
    id: root
    width: 800
    height: 1100
    // As the program's window sets them.
    Material.theme: Material.Dark
    Material.primary: AppTheme.accent
    Material.accent: AppTheme.accent
    Material.background: AppTheme.background

    Component {
        id: screenComponent
        UploadSongScreen {
            width: root.width
            height: root.height
        }
    }

    SnackbarArea {
        width: root.width
        anchors.bottom: parent.bottom
        z: 1
        presenter: App.snackbar
    }

    TestCase {
        name: "UploadSongScreen"
        when: windowShown

        function field(screen, name) { return findChild(screen, name); }
        function confirm(screen) { mouseClick(findChild(screen, "uploadButton")); }

        // A new screen, laid out.
        function makeScreen() {
            const screen = createTemporaryObject(screenComponent, root);
            waitForRendering(screen);
            return screen;
        }
        // Clicks an item once the last change has been laid out (and replaced items have gone).
        function click(screen, name, x, y) {
            waitForRendering(screen, 1000);
            wait(0);
            mouseClick(findChild(screen, name), x, y);
        }
        // Scrolls the colour picker to the top of the form.
        function showPicker(screen) {
            const form = findChild(screen, "uploadForm");
            const picker = findChild(screen, "colorPicker");
            form.contentY = picker.mapToItem(form.contentItem, 0, 0).y - 20;
            waitForRendering(screen, 1000);
        }

        // Clears the message area so that the next message is news.
        function freshSnackbar(sentinel) {
            App.showSnackbar(sentinel);
            tryCompare(App.snackbar, "message", sentinel, 3000);
        }

        function pickBoth(screen, audioPath) {
            UploadTestKit.answerNext(UploadTestKit.coverPath);
            mouseClick(findChild(screen, "thumbnailArea"));
            tryVerify(() => findChild(screen, "thumbnailPreview").visible, 3000);
            UploadTestKit.answerNext(audioPath || UploadTestKit.tonePath);
            mouseClick(findChild(screen, "pickSongField"));
            tryVerify(() => findChild(screen, "audioWave").visible, 3000);
            waitForRendering(screen, 1000);
        }

        function test_1_emptyFormShowsEveryMessage() {
            freshSnackbar("before");
            const screen = makeScreen();
            confirm(screen);
            compare(field(screen, "pickSongField").errorText, "Pick Song is missing");
            compare(field(screen, "artistField").errorText, "Artist Name is missing");
            compare(field(screen, "songNameField").errorText, "Song Name is missing");
            tryCompare(App.snackbar, "message", "Select a thumbnail and a song first!", 3000);
            compare(UploadTestKit.uploadCount(), 0);
            verify(!findChild(screen, "uploadLoader").visible);
        }

        function test_2_blankArtistStartsNoUpload() {
            const screen = makeScreen();
            pickBoth(screen);
            freshSnackbar("untouched");
            field(screen, "artistField").text = "   ";
            field(screen, "songNameField").text = "Tone";
            const before = UploadTestKit.uploadCount();
            confirm(screen);
            compare(field(screen, "artistField").errorText, "Artist Name is missing");
            compare(field(screen, "songNameField").errorText, "");
            verify(!findChild(screen, "uploadLoader").visible);
            wait(300);
            compare(UploadTestKit.uploadCount(), before);
            compare(App.snackbar.message, "untouched");
        }

        // Trimmed texts go out; while the upload runs only the loader shows; success resets.
        function test_3_uploadSendsTrimmedTextsThenResets() {
            const screen = makeScreen();
            pickBoth(screen);
            field(screen, "artistField").text = "  Glass Harp  ";
            field(screen, "songNameField").text = "\tFirst Light ";
            showPicker(screen);
            click(screen, "primary5");
            compare(findChild(screen, "colorCode").text, "#2196f3");
            click(screen, "primaryShade9");
            compare(findChild(screen, "colorCode").text, "#0d47a1");

            UploadTestKit.holdUploads();
            confirm(screen);
            verify(findChild(screen, "uploadLoader").visible);
            verify(!findChild(screen, "uploadForm").visible);
            verify(!findChild(screen, "uploadButton").enabled);
            compare(UploadTestKit.lastUpload(),
                    ["Glass Harp", "First Light", "0d47a1", "tone.wav", "cover.png"]);

            UploadTestKit.releaseUploads();
            tryCompare(App.snackbar, "message", "Song uploaded successfully!", 15000);
            verify(!findChild(screen, "uploadLoader").visible);
            verify(findChild(screen, "uploadButton").enabled);
            compare(field(screen, "artistField").text, "");
            compare(field(screen, "songNameField").text, "");
            verify(findChild(screen, "thumbnailPrompt").visible);
            verify(!findChild(screen, "thumbnailPreview").visible);
            verify(field(screen, "pickSongField").visible);
            compare(field(screen, "pickSongField").errorText, "");
            verify(!findChild(screen, "audioWave").visible);
            compare(findChild(screen, "colorCode").text, "#1e1e1e");
        }

        function test_4_refusalKeepsTheForm() {
            const screen = makeScreen();
            UploadTestKit.answerNext(UploadTestKit.portablePixmapPath);
            mouseClick(findChild(screen, "thumbnailArea"));
            tryVerify(() => findChild(screen, "thumbnailPreview").visible, 3000);
            UploadTestKit.answerNext(UploadTestKit.tonePath);
            mouseClick(findChild(screen, "pickSongField"));
            tryVerify(() => findChild(screen, "audioWave").visible, 3000);
            field(screen, "artistField").text = "Ada";
            field(screen, "songNameField").text = "Tone";
            confirm(screen);
            tryCompare(App.snackbar, "message",
                       "thumbnail is not a supported image (PNG, JPEG, GIF, BMP or WebP).", 15000);
            tryCompare(findChild(screen, "uploadForm"), "visible", true);
            compare(field(screen, "artistField").text, "Ada");
            compare(field(screen, "songNameField").text, "Tone");
            verify(findChild(screen, "thumbnailPreview").visible);
            verify(findChild(screen, "audioWave").visible);
        }

        // Formats the dialog offers: a WebP cover shows and is stored; a MIDI song, which
        // nothing here can play, is refused with the server's words and the form stays.
        function test_4_offeredFormats_data() {
            return [
                { tag: "webp cover", cover: UploadTestKit.webpPath, song: UploadTestKit.tonePath,
                  message: "Song uploaded successfully!", kept: false },
                { tag: "midi song", cover: UploadTestKit.coverPath, song: UploadTestKit.midiPath,
                  message: "song is a MIDI file, which cannot be played; send MP3, WAV, FLAC, Ogg, M4A or AAC.",
                  kept: true },
            ];
        }
        function test_4_offeredFormats(data) {
            const screen = makeScreen();
            freshSnackbar("before the pick");
            const preview = findChild(screen, "thumbnailPreview");
            UploadTestKit.answerNext(data.cover);
            mouseClick(findChild(screen, "thumbnailArea"));
            tryVerify(() => preview.visible, 3000);
            waitForRendering(screen, 1000);
            // The picture itself, not an empty frame: the fixtures are #1db954 all over.
            const centre = preview.mapToItem(root, preview.width / 2, preview.height / 2);
            const shown = grabImage(root).pixel(centre.x, centre.y);
            verify(Math.abs(shown.r - 0x1d / 255) < 0.05 && Math.abs(shown.g - 0xb9 / 255) < 0.05
                   && Math.abs(shown.b - 0x54 / 255) < 0.05, String(shown));
            compare(App.snackbar.message, "before the pick");
            UploadTestKit.answerNext(data.song);
            mouseClick(findChild(screen, "pickSongField"));
            tryVerify(() => findChild(screen, "audioWave").visible, 3000);
            field(screen, "artistField").text = "Ada";
            field(screen, "songNameField").text = "Formats";
            confirm(screen);
            tryCompare(App.snackbar, "message", data.message, 15000);
            tryCompare(findChild(screen, "uploadForm"), "visible", true);
            compare(preview.visible, data.kept);
            compare(findChild(screen, "audioWave").visible, data.kept);
        }

        // A file that does not decode changes nothing on screen but the message.
        function test_4_unreadableThumbnailKeepsTheEarlierChoice_data() {
            return [
                { tag: "no image, nothing picked yet", path: UploadTestKit.notAnImagePath, first: "" },
                { tag: "empty file, nothing picked yet", path: UploadTestKit.emptyPath, first: "" },
                { tag: "no image over a picked one", path: UploadTestKit.notAnImagePath,
                  first: UploadTestKit.coverPath },
                { tag: "empty file over a picked one", path: UploadTestKit.emptyPath,
                  first: UploadTestKit.coverPath },
            ];
        }
        function test_4_unreadableThumbnailKeepsTheEarlierChoice(data) {
            const screen = makeScreen();
            const preview = findChild(screen, "thumbnailPreview");
            if (data.first !== "") {
                UploadTestKit.answerNext(data.first);
                mouseClick(findChild(screen, "thumbnailArea"));
                tryVerify(() => preview.visible, 3000);
                waitForRendering(screen, 1000);
            }
            const before = grabImage(preview);
            freshSnackbar("before the unreadable file");
            UploadTestKit.answerNext(data.path);
            click(screen, "thumbnailArea");
            tryCompare(App.snackbar, "message", "Could not read this image file.", 3000);
            compare(preview.visible, data.first !== "");
            compare(findChild(screen, "thumbnailPrompt").visible, data.first === "");
            if (data.first !== "")
                verify(grabImage(preview).equals(before));
        }

        function test_5_cancelledDialogKeepsTheEarlierChoice() {
            const screen = makeScreen();
            UploadTestKit.cancelNext();
            mouseClick(findChild(screen, "pickSongField"));
            verify(findChild(screen, "pickSongField").visible);
            verify(!findChild(screen, "audioWave").visible);
            pickBoth(screen);
            const preview = findChild(screen, "thumbnailPreview");
            const name = findChild(screen, "pickedSongName");
            compare(name.text, "tone.wav");
            const dialogs = UploadTestKit.dialogCount();
            for (const outcome of ["cancel", "fail"]) {
                if (outcome === "cancel")
                    UploadTestKit.cancelNext();
                else
                    UploadTestKit.failNext();
                click(screen, "thumbnailArea");
                verify(preview.visible);
                click(screen, "audioWave");
            }
            // The picked song is no button; only the thumbnail opened dialogs.
            compare(UploadTestKit.dialogCount(), dialogs + 2);
            verify(preview.visible);
            compare(name.text, "tone.wav");
            // A new thumbnail replaces the old one.
            const before = grabImage(preview);
            UploadTestKit.answerNext(UploadTestKit.widePath);
            mouseClick(findChild(screen, "thumbnailArea"));
            tryVerify(() => !grabImage(preview).equals(before), 3000);
        }

        function test_6_pickedSongShowsTheFileName_data() {
            return [
                { tag: "windows path", path: "C:\\Music\\Track.mp3", name: "Track.mp3" },
                { tag: "mixed path", path: "C:\\Music/live\\Track.mp3", name: "Track.mp3" },
                { tag: "ends in a separator", path: "C:\\Music\\", name: "" },
            ];
        }
        function test_6_pickedSongShowsTheFileName(data) {
            const screen = makeScreen();
            UploadTestKit.answerNext(data.path);
            mouseClick(findChild(screen, "pickSongField"));
            tryVerify(() => findChild(screen, "audioWave").visible, 3000);
            compare(findChild(screen, "pickedSongName").text, data.name);
        }

        // Closing the screen while the upload runs: no crash, and no message elsewhere.
        function test_7_closingWhileLoading() {
            const screen = makeScreen();
            pickBoth(screen);
            field(screen, "artistField").text = "Night Owl";
            field(screen, "songNameField").text = "Late";
            UploadTestKit.holdUploads();
            const finished = UploadTestKit.finishedUploads();
            confirm(screen);
            verify(findChild(screen, "uploadLoader").visible);
            screen.destroy();
            wait(50);
            freshSnackbar("elsewhere");
            UploadTestKit.releaseUploads();
            tryVerify(() => UploadTestKit.finishedUploads() === finished + 1, 15000);
            wait(300);
            compare(App.snackbar.message, "elsewhere");
        }

        function test_8_pickers() {
            const screen = makeScreen();
            showPicker(screen);
            click(screen, "accentPickerTab");
            verify(findChild(screen, "accentPicker").visible);
            click(screen, "accent15");
            compare(findChild(screen, "colorCode").text, "#ff6e40");
            click(screen, "accentShade3");
            compare(findChild(screen, "colorCode").text, "#dd2c00");

            click(screen, "wheelPickerTab");
            waitForRendering(screen, 1000);
            const square = findChild(screen, "saturationValueSquare");
            verify(square.visible);
            // Top right of the square: full saturation and value of the ring's hue.
            mouseClick(square, square.width - 1, 1);
            const code = findChild(screen, "colorCode").text;
            verify(code !== "#dd2c00" && code !== "#1e1e1e", code);
            // Dragged out past the bottom left: black, whatever the hue.
            mousePress(square, 2, square.height - 2);
            mouseMove(square, -30, square.height + 30);
            mouseRelease(square, -30, square.height + 30);
            compare(findChild(screen, "colorCode").text, "#000000");
        }

        function test_9_screenshots() {
            if (UploadTestKit.screenshotFolder === "")
                skip("OSTREL_SCREENSHOT_DIR is not set");
            const folder = UploadTestKit.screenshotFolder + "/";
            const screen = makeScreen();
            wait(500);
            grabImage(screen).save(folder + "upload-empty.png");
            pickBoth(screen);
            field(screen, "artistField").text = "Glass Harp";
            field(screen, "songNameField").text = "First Light";
            click(screen, "primary5");
            wait(500);
            grabImage(screen).save(folder + "upload-filled.png");
            findChild(screen, "uploadForm").contentY = findChild(screen, "colorPicker").y - 40;
            wait(300);
            grabImage(screen).save(folder + "upload-picker-primary.png");
            click(screen, "accentPickerTab");
            click(screen, "accent4");
            wait(300);
            grabImage(screen).save(folder + "upload-picker-accent.png");
            click(screen, "wheelPickerTab");
            const square = findChild(screen, "saturationValueSquare");
            mouseClick(square, square.width * 0.7, square.height * 0.3);
            wait(300);
            grabImage(screen).save(folder + "upload-picker-wheel.png");
        }
    }
}
