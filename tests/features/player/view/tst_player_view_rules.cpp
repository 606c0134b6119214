// The player surfaces' view rules: flags, fractions, colours, slider, speed chips, device name.
#include "features/player/view/player_view_rules.h"
#include "features/player/view/widgets/waveform.h"
#include "support/test_suite.h"

#include <QTest>

using namespace ostrel;

// Checks the small functions that turn engine state, positions, song colours and drag distances
// into what the player surfaces show, with fixed inputs and expected results. Most checks come as
// a pair: a slot ending in _data fills a table, and Qt Test then runs the slot of the same base
// name once per row, where QFETCH reads the columns back by name. Rows share no state, so each can
// fail or be run alone. The two metatype declarations let a loading form and a list drag travel
// through those table columns.
Q_DECLARE_METATYPE(ostrel::LoadingForm)
Q_DECLARE_METATYPE(ostrel::SheetDrag::ListDrag)

namespace {

// Stands in for ProcessingPhase as a plain int in the flags table. The order must match the array
// in reading(), which is indexed by these values: Ready is 3 and picks the fourth entry.
enum Phase { Idle, Loading, Buffering, Ready, Completed };

// Builds the optional engine state that playFlags() takes. Without a state the other two arguments
// are ignored, so a row may set them to anything.
std::optional<EngineState> reading(bool present, bool playing, Phase phase) {
    if (!present)
        return std::nullopt;
    const ProcessingPhase phases[] = {ProcessingPhase::idle, ProcessingPhase::loading,
                                      ProcessingPhase::buffering, ProcessingPhase::ready,
                                      ProcessingPhase::completed};
    return EngineState(playing, phases[phase]);
}

} // namespace

// Qt Test finds the tests through the meta-object, so each has to be a private slot. A table and
// its test are tied by name alone: renaming one without the other leaves the test without its
// rows. As the class is declared in a .cpp file, the .moc include at the end brings in its
// generated code.
class TestPlayerViewRules : public QObject {
    Q_OBJECT
private slots:
    void flags_data() {
        QTest::addColumn<bool>("present");
        QTest::addColumn<bool>("playingFlag");
        QTest::addColumn<int>("phase");
        QTest::addColumn<LoadingForm>("form");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<bool>("loading");
        const auto plain = LoadingForm::Plain;
        const auto wanted = LoadingForm::Wanted;
        // The playing flag is set and the phase is ready, yet both results are false: a missing
        // state wins over everything else.
        QTest::newRow("no state yet") << false << true << int(Ready) << plain << false << false;
        QTest::newRow("playing and ready") << true << true << int(Ready) << plain << true << false;
        QTest::newRow("paused and ready")
            << true << false << int(Ready) << wanted << false << false;
        // This row and the next differ only in the form. While paused in buffering, Plain still
        // reports loading, but Wanted reports it only if playback is asked for.
        QTest::newRow("plain: paused while buffering")
            << true << false << int(Buffering) << plain << false << true;
        QTest::newRow("wanted: paused while buffering")
            << true << false << int(Buffering) << wanted << false << false;
        // The flag asks for playback, but nothing sounds yet, so loading is true and playing is
        // false. The two results are never both true in this table.
        QTest::newRow("wanted: playing while loading")
            << true << true << int(Loading) << wanted << false << true;
        QTest::newRow("plain: loading") << true << false << int(Loading) << plain << false << true;
        // A finished song must not look as if it plays, even though the engine's flag is still
        // set.
        QTest::newRow("completed, flag still set")
            << true << true << int(Completed) << wanted << false << false;
        QTest::newRow("idle") << true << false << int(Idle) << plain << false << false;
    }
    void flags() {
        QFETCH(bool, present);
        QFETCH(bool, playingFlag);
        QFETCH(int, phase);
        QFETCH(LoadingForm, form);
        QFETCH(bool, playing);
        QFETCH(bool, loading);
        const PlayFlags flags = playFlags(reading(present, playingFlag, Phase(phase)), form);
        QCOMPARE(flags.playing, playing);
        QCOMPARE(flags.loading, loading);
    }

    void progress_data() {
        QTest::addColumn<qint64>("positionMs");
        QTest::addColumn<qint64>("durationMs");
        QTest::addColumn<double>("expected");
        // Zero or negative durations give 0 instead of a division by zero or a negative fraction.
        QTest::newRow("no duration") << qint64(5000) << qint64(0) << 0.0;
        QTest::newRow("negative duration") << qint64(5000) << qint64(-1) << 0.0;
        QTest::newRow("half") << qint64(30000) << qint64(60000) << 0.5;
        QTest::newRow("one millisecond of one") << qint64(1) << qint64(1) << 1.0;
        // 90000 of 60000 would be 1.5; the fraction is held to the range 0 to 1, as is the
        // negative position in the next row.
        QTest::newRow("past the end") << qint64(90000) << qint64(60000) << 1.0;
        QTest::newRow("before the start") << qint64(-10) << qint64(60000) << 0.0;
    }
    void progress() {
        QFETCH(qint64, positionMs);
        QFETCH(qint64, durationMs);
        QFETCH(double, expected);
        QCOMPARE(progressFraction(positionMs, durationMs), expected);
        // The waveform shows the same fraction, but only for the current song.
        QCOMPARE(Waveform::progressOf(true, positionMs, durationMs), expected);
        // For another song the waveform stays at exactly 0 whatever the position. The comparison
        // of doubles is relative, so an expected 0.0 leaves no tolerance.
        QCOMPARE(Waveform::progressOf(false, positionMs, durationMs), 0.0);
    }

    // Progress drawn on a track moves in whole pixels: every position inside one pixel
    // draws the same. A 200 s song on a 400 px track: 500 ms a pixel.
    void wholePixels_data() {
        QTest::addColumn<qint64>("positionMs");
        QTest::addColumn<qint64>("durationMs");
        QTest::addColumn<double>("trackWidth");
        QTest::addColumn<qint64>("onTrack");
        QTest::addColumn<double>("playedWidth");
        QTest::newRow("start of a pixel")
            << qint64(1500) << qint64(200000) << 400.0 << qint64(1500) << 3.0;
        // 1999 / 500 is 3.998, cut down to pixel 3, which starts at 3 * 500 = 1500 ms. Rounding to
        // the nearest pixel would give 4 and draw ahead of the song.
        QTest::newRow("inside the same pixel")
            << qint64(1999) << qint64(200000) << 400.0 << qint64(1500) << 3.0;
        QTest::newRow("the next pixel")
            << qint64(2000) << qint64(200000) << 400.0 << qint64(2000) << 4.0;
        // 1000 ms on 3 px: the pixels start at 0, 333.3 and 666.7 ms.
        QTest::newRow("inside a pixel of a fractional length")
            << qint64(500) << qint64(1000) << 3.0 << qint64(334) << 1.0;
        // Pixel 1 starts at 333.3 ms, so its first whole millisecond is 334. Rounding down to 333
        // would give 333 * 3 / 1000 = 0.999, which falls back into pixel 0 when the width is
        // worked out again.
        QTest::newRow("a fractional pixel starts at the next whole millisecond")
            << qint64(334) << qint64(1000) << 3.0 << qint64(334) << 1.0;
        QTest::newRow("just before it") << qint64(333) << qint64(1000) << 3.0 << qint64(0) << 0.0;
        QTest::newRow("at the start") << qint64(0) << qint64(200000) << 400.0 << qint64(0) << 0.0;
        QTest::newRow("at the end")
            << qint64(200000) << qint64(200000) << 400.0 << qint64(200000) << 400.0;
        // Only the width is held to the track: the position comes back as 250000, not cut to the
        // duration.
        QTest::newRow("past the end")
            << qint64(250000) << qint64(200000) << 400.0 << qint64(250000) << 400.0;
        // Without a width or a duration there are no pixels to snap to, so the position passes
        // through unchanged and the drawn width is 0.
        QTest::newRow("no track yet: the millisecond")
            << qint64(1999) << qint64(200000) << 0.0 << qint64(1999) << 0.0;
        QTest::newRow("no duration") << qint64(1999) << qint64(0) << 400.0 << qint64(1999) << 0.0;
        // 3000 ms on 6000 px is half a millisecond a pixel. Whole milliseconds already fall on
        // pixel starts, so the position stays and the width is 1500 * 2 = 3000.
        QTest::newRow("pixels under a millisecond: the millisecond")
            << qint64(1500) << qint64(3000) << 6000.0 << qint64(1500) << 3000.0;
    }
    void wholePixels() {
        QFETCH(qint64, positionMs);
        QFETCH(qint64, durationMs);
        QFETCH(double, trackWidth);
        QFETCH(qint64, onTrack);
        QFETCH(double, playedWidth);
        // Both functions must agree on the pixel grid: one gives the millisecond where the pixel
        // starts, the other the pixels drawn up to it.
        QCOMPARE(positionOnTrack(positionMs, durationMs, trackWidth), onTrack);
        QCOMPARE(progressWidth(positionMs, durationMs, trackWidth), playedWidth);
        // Drawn from the position on the track, the slider shows the same pixel.
        if (trackWidth > 0 && durationMs > 0)
            QCOMPARE(progressWidth(onTrack, durationMs, trackWidth), playedWidth);
    }

    void slabColours_data() {
        QTest::addColumn<QColor>("song");
        QTest::addColumn<QColor>("foreground");
        QTest::addColumn<QColor>("secondary");
        QTest::addColumn<QColor>("track");
        // Black with alpha 221, not opaque, so some of the slab's colour shows through. QColor
        // equality includes alpha, so the expected values must carry it too.
        const QColor darkText(0, 0, 0, 221);
        const QColor white(Qt::white);
        QTest::newRow("white song")
            << QColor(Qt::white) << darkText << QColor(0, 0, 0, 138) << QColor(0, 0, 0, 66);
        // On a dark song the foreground and the secondary text are opaque, and only the track is
        // see-through white.
        QTest::newRow("black song")
            << QColor(Qt::black) << white << QColor(0xA7, 0xA7, 0xA7) << QColor(255, 255, 255, 98);
        QTest::newRow("accent is light")
            << QColor(0x4F, 0xAC, 0xFE) << darkText << QColor(0, 0, 0, 138) << QColor(0, 0, 0, 66);
        // The threshold (L + 0.05)^2 > 0.15 falls between these two greys.
        QTest::newRow("grey 9e is light")
            << QColor(0x9E, 0x9E, 0x9E) << darkText << QColor(0, 0, 0, 138) << QColor(0, 0, 0, 66);
        // With the usual sRGB luminance, 9e gives L of about 0.342 and (L + 0.05)^2 of about
        // 0.154, while 9d gives about 0.1499. One step of grey therefore swaps all three colours.
        QTest::newRow("grey 9d is dark") << QColor(0x9D, 0x9D, 0x9D) << white
                                         << QColor(0xA7, 0xA7, 0xA7) << QColor(255, 255, 255, 98);
        // Full red has L of about 0.21, and (0.2626)^2 is about 0.07, well under the threshold, so
        // brightness to the eye counts and not the highest channel.
        QTest::newRow("saturated red is dark")
            << QColor(Qt::red) << white << QColor(0xA7, 0xA7, 0xA7) << QColor(255, 255, 255, 98);
    }
    void slabColours() {
        QFETCH(QColor, song);
        QFETCH(QColor, foreground);
        QFETCH(QColor, secondary);
        QFETCH(QColor, track);
        QCOMPARE(slabForeground(song), foreground);
        QCOMPARE(slabSecondaryText(song), secondary);
        QCOMPARE(slabTrack(song), track);
    }

    void slider_data() {
        QTest::addColumn<std::optional<double>>("drag");
        QTest::addColumn<qint64>("positionMs");
        QTest::addColumn<double>("durationMs");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("maximum");
        const std::optional<double> none;
        // With no duration the slider gets the range 0 to 1 with value 0, so its maximum never
        // equals its minimum.
        QTest::newRow("not current: 0 of 1") << none << qint64(0) << 0.0 << 0.0 << 1.0;
        // Neither the drag at 500 nor the position at 700 fits a range of 0 to 1, so the value
        // stays 0.
        QTest::newRow("no duration ignores a drag")
            << std::optional<double>(500.0) << qint64(700) << 0.0 << 0.0 << 1.0;
        QTest::newRow("follows the engine")
            << none << qint64(12000) << 180000.0 << 12000.0 << 180000.0;
        // The pointer's value replaces the engine's position during a drag; otherwise the thumb
        // would jump back at each position update.
        QTest::newRow("dragged: follows the pointer")
            << std::optional<double>(61500.0) << qint64(12000) << 180000.0 << 61500.0 << 180000.0;
        // The position can run past the known duration; the value is cut to the maximum so that it
        // stays inside the slider's range.
        QTest::newRow("position past the end")
            << none << qint64(190000) << 180000.0 << 180000.0 << 180000.0;
    }
    void slider() {
        QFETCH(std::optional<double>, drag);
        QFETCH(qint64, positionMs);
        QFETCH(double, durationMs);
        QFETCH(double, value);
        QFETCH(double, maximum);
        QCOMPARE(sliderValue(drag, positionMs, durationMs), value);
        QCOMPARE(sliderMaximum(durationMs), maximum);
    }

    void seekTarget_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<qint64>("target");
        QTest::newRow("61.5 s") << 61500.0 << qint64(61500);
        QTest::newRow("half up") << 61499.5 << qint64(61500);
        QTest::newRow("below half") << 1234.4 << qint64(1234);
        QTest::newRow("half of a millisecond") << 0.5 << qint64(1);
        // Halves round away from zero, as std::round does. Adding 0.5 and cutting off the fraction
        // would give 0 here.
        QTest::newRow("negative half away from zero") << -0.5 << qint64(-1);
    }
    void seekTarget() {
        QFETCH(double, value);
        QFETCH(qint64, target);
        QCOMPARE(seekTargetMs(value), target);
    }

    // Compares the labels as one list, so the order and number of the chips are fixed as well as
    // their text. Whole speeds keep one decimal, 1.25 keeps two, and 2.0 shows that a label does
    // not depend on the speed being among the choices.
    void speedChips() {
        QStringList labels;
        for (double speed : speedChoices())
            labels << speedLabel(speed);
        QCOMPARE(labels, QStringList({"0.75x", "1.0x", "1.25x", "1.5x"}));
        QCOMPARE(speedLabel(2.0), QStringLiteral("2.0x"));
    }

    void soundSheetVolume_data() {
        QTest::addColumn<std::optional<double>>("drag");
        QTest::addColumn<bool>("remote");
        QTest::addColumn<std::optional<double>>("remoteVolume");
        QTest::addColumn<double>("expected");
        const std::optional<double> none;
        // The remote volume of 0.2 is present but ignored, because playback is local; 0.7 is the
        // engine volume the test passes in.
        QTest::newRow("local: the engine's") << none << false << std::optional<double>(0.2) << 0.7;
        // A remote device that has not published a volume counts as full, not as the local
        // engine's 0.7.
        QTest::newRow("remote before it publishes") << none << true << none << 1.0;
        QTest::newRow("remote: published") << none << true << std::optional<double>(0.2) << 0.2;
        // A drag wins over the published 0.2, so the control stays under the finger while the
        // remote still reports the old volume.
        QTest::newRow("while dragging")
            << std::optional<double>(0.4) << true << std::optional<double>(0.2) << 0.4;
    }
    void soundSheetVolume() {
        QFETCH(std::optional<double>, drag);
        QFETCH(bool, remote);
        QFETCH(std::optional<double>, remoteVolume);
        QFETCH(double, expected);
        // The ostrel:: prefix is needed: inside the class the plain name finds this test slot,
        // which takes no arguments and hides the free function.
        QCOMPARE(ostrel::soundSheetVolume(drag, remote, remoteVolume, 0.7), expected);
    }

    void playingOn_data() {
        QTest::addColumn<std::optional<QString>>("target");
        QTest::addColumn<std::optional<QString>>("name");
        const std::optional<QString> none;
        QTest::newRow("this device plays") << none << none;
        QTest::newRow("listed device")
            << std::optional<QString>("b") << std::optional<QString>("Kitchen");
        // Two devices carry the id "c"; the first in list order gives the name, so the result
        // depends on that order.
        QTest::newRow("first of two with its id")
            << std::optional<QString>("c") << std::optional<QString>("Phone");
        // An id that is not in the list gives no name at all, the same result as when no target is
        // set.
        QTest::newRow("no longer listed") << std::optional<QString>("gone") << none;
    }
    void playingOn() {
        QFETCH(std::optional<QString>, target);
        QFETCH(std::optional<QString>, name);
        const QList<RemoteDevice> devices{{"a", "This PC", "windows"},
                                          {"b", "Kitchen", "linux"},
                                          {"c", "Phone", "android"},
                                          {"c", "Phone again", "android"}};
        QCOMPARE(playingOnDeviceName(target, devices), name);
    }

    void sheetDrag_data() {
        QTest::addColumn<double>("translation");
        QTest::addColumn<double>("height");
        QTest::addColumn<bool>("closes");
        // A sheet of 600 that may be 300 to 900 high.
        QTest::newRow("dragged up") << -200.0 << 800.0 << false;
        // A negative translation is upward. 600 + 500 would be 1100, so the height stops at 900.
        QTest::newRow("up past the largest") << -500.0 << 900.0 << false;
        QTest::newRow("down to the smallest") << 300.0 << 300.0 << false;
        // 600 - 350 is 250, 50 below the smallest height: the sheet is drawn at 300 and stays open
        // on release.
        QTest::newRow("a little below the smallest") << 350.0 << 300.0 << false;
        QTest::newRow("well below the smallest") << 380.0 << 300.0 << true;
    }
    void sheetDrag() {
        QFETCH(double, translation);
        QFETCH(double, height);
        QFETCH(bool, closes);
        QCOMPARE(SheetDrag::heightAfter(600, translation, 300, 900), height);
        // Closing is judged from the height before it is limited. The last three rows all show
        // 300, yet only the drag that would reach 220 closes the sheet.
        QCOMPARE(SheetDrag::closesOnRelease(600, translation, 300), closes);
    }

    // A sheet that may be 300 to 900 high over a list that scrolls up to 1000.
    void sheetListDrag_data() {
        using D = SheetDrag::ListDrag;
        QTest::addColumn<D>("before");
        QTest::addColumn<double>("dy");
        QTest::addColumn<double>("maxContentY");
        QTest::addColumn<D>("after");
        QTest::newRow("up: the sheet grows, the list stays")
            << D{600, 0, 0} << -200.0 << 1000.0 << D{800, 0, 0};
        // The values in braces are height, list offset and pull. Of 500 up, 300 take the sheet
        // from 600 to 900 and the other 200 scroll the list, so no movement is lost at the
        // change-over.
        QTest::newRow("up past the largest: the list scrolls the rest")
            << D{600, 0, 0} << -500.0 << 1000.0 << D{900, 200, 0};
        QTest::newRow("up at the largest: only the list")
            << D{900, 50, 0} << -100.0 << 1000.0 << D{900, 150, 0};
        // Only 10 of the 100 are left to scroll; the remaining 90 are dropped and do not move the
        // sheet.
        QTest::newRow("up at the list's end")
            << D{900, 990, 0} << -100.0 << 1000.0 << D{900, 1000, 0};
        QTest::newRow("down: the list goes back to its top first")
            << D{900, 150, 0} << 100.0 << 1000.0 << D{900, 50, 0};
        // The list uses 50 to reach its top, then 200 shrink the sheet from 900 to 700. The order
        // is the reverse of dragging up.
        QTest::newRow("down past the list's top: the sheet shrinks")
            << D{900, 50, 0} << 250.0 << 1000.0 << D{700, 0, 0};
        // 100 bring the sheet from 400 to its smallest 300, and the last 80 are kept as pull,
        // since the height cannot go lower.
        QTest::newRow("down past the smallest: pulled")
            << D{400, 0, 0} << 180.0 << 1000.0 << D{300, 0, 80};
        // 80 of the 100 undo the pull and only the other 20 grow the sheet, to 320. Growing first
        // would leave a sheet both taller than its smallest and still pulled.
        QTest::newRow("up while pulled: the pull goes first")
            << D{300, 0, 80} << -100.0 << 1000.0 << D{320, 0, 0};
        // With a largest offset of 0 the list has nowhere to go, and the sheet is already at 900,
        // so the whole drag has no effect.
        QTest::newRow("a list shorter than the sheet never scrolls")
            << D{900, 0, 0} << -300.0 << 0.0 << D{900, 0, 0};
    }
    void sheetListDrag() {
        using D = SheetDrag::ListDrag;
        QFETCH(D, before);
        QFETCH(double, dy);
        QFETCH(double, maxContentY);
        QFETCH(D, after);
        const D got = SheetDrag::dragList(before, dy, 300, 900, maxContentY);
        // Uses a message of its own to print the height, offset and pull that came out, because a
        // failed comparison has no readable text for this struct by itself.
        QVERIFY2(
            got == after,
            qPrintable(QStringLiteral("%1 %2 %3").arg(got.height).arg(got.contentY).arg(got.pull)));
    }

    // The repeat mode is a plain int here: 0 is off, 1 repeats all and 2 repeats one. Each text
    // names the current state, not what a press would do.
    void transportTexts() {
        QCOMPARE(repeatTooltip(0), QStringLiteral("Repeat off"));
        QCOMPARE(repeatTooltip(1), QStringLiteral("Repeat all"));
        QCOMPARE(repeatTooltip(2), QStringLiteral("Repeat one"));
        QCOMPARE(shuffleTooltip(true), QStringLiteral("Shuffle on"));
        QCOMPARE(shuffleTooltip(false), QStringLiteral("Shuffle off"));
    }
};

OSTREL_TEST_GUILESS_MAIN(TestPlayerViewRules)
#include "tst_player_view_rules.moc"
