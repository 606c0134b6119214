// The upload screen's C++ parts: the file dialog's filters and outcomes, the picked
// song's name, and the colour picker's arithmetic.
#include "app/app_router.h"
#include "core/state/blocking_wait.h"
#include "features/upload_song/services/file_picker.h"
#include "features/upload_song/view/widgets/color_picker_model.h"
#include "features/upload_song/view/widgets/rounded_image.h"
#include "support/test_suite.h"
#include "upload_fixtures.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace ostrel;
using namespace ostrel::testing;

// There are no fields and no init(), so each case builds what it uses and can be run alone.
class TestUploadParts : public QObject {
    Q_OBJECT
private slots:
    // An empty placeholder marks a route that has a real screen. The component is only loaded and
    // compiled, never created, so this finds QML errors and missing imports but not faults at run
    // time.
    void uploadRouteLoadsTheScreen() {
        const RouteInfo *route = appRoutes().find(QStringLiteral("/upload"));
        QVERIFY(route && route->placeholder.isEmpty());
        QQmlEngine engine;
        // Lets the engine find QML modules that are built into the resources.
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine, QUrl(route->screen));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
    }

    void fileNameSplitsAtBothSeparators_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("windows") << R"(C:\Music\Track.mp3)"
                                 << "Track.mp3";
        // The last separator of either kind decides. Splitting this path at backslashes alone
        // would give "set/Track.mp3".
        QTest::newRow("mixed") << R"(C:\Music/live\set/Track.mp3)"
                               << "Track.mp3";
        QTest::newRow("posix") << "/home/ada/Track.mp3"
                               << "Track.mp3";
        QTest::newRow("bare name") << "Track.mp3"
                                   << "Track.mp3";
        // Nothing follows the last separator, so the name is empty and not "Music".
        QTest::newRow("ends in a separator") << R"(C:\Music\)"
                                             << "";
        QTest::newRow("unc") << R"(\\server\share\Track.mp3)"
                             << "Track.mp3";
    }
    // The name comes from the text of the path alone, so none of these files has to exist.
    void fileNameSplitsAtBothSeparators() {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(fileNameOfPath(path), name);
        QCOMPARE(pickedFileFromPath(path).name, name);
    }

    // What each utility asks the dialog for, and that a cancel or a failure is no choice.
    void pickersAskForTheirOneFilter_data() {
        // The name lists its patterns with commas, the pattern string with semicolons. Both are
        // compared exactly.
        QTest::addColumn<bool>("audio");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("patterns");
        QTest::newRow("audio") << true << "Audio (*.aac,*.midi,*.mp3,*.ogg,*.wav,*.m4a)"
                               << "*.aac;*.midi;*.mp3;*.ogg;*.wav;*.m4a";
        QTest::newRow("image") << false << "Images (*.bmp,*.gif,*.jpeg,*.jpg,*.png,*.webp)"
                               << "*.bmp;*.gif;*.jpeg;*.jpg;*.png;*.webp";
    }
    void pickersAskForTheirOneFilter() {
        QFETCH(bool, audio);
        QFETCH(QString, name);
        QFETCH(QString, patterns);
        auto dialog = std::make_shared<ScriptedFileDialog>();
        // Each call opens the scripted dialog once, so the outcome has to be set before it.
        auto pick = [&] { return blockingWait(audio ? pickAudio(dialog) : pickImage(dialog)); };

        dialog->answer(pickedFileFromPath(QStringLiteral("/music/a.file")));
        const std::optional<PickedFile> picked = pick();
        QVERIFY(picked);
        QCOMPARE(picked->name, QStringLiteral("a.file"));
        QCOMPARE(picked->path.value_or(QString()), QStringLiteral("/music/a.file"));

        // A cancel and a failure look the same to the caller: both give an empty optional, and the
        // failure does not escape as an exception.
        dialog->cancel();
        QVERIFY(!pick());
        dialog->fail();
        QVERIFY(!pick());

        // One filter for each of the three picks, including the cancelled and the failed one.
        QCOMPARE(dialog->filters.size(), 3);
        for (const FileTypeFilter &filter : dialog->filters)
            QCOMPARE(filter, (FileTypeFilter{name, patterns}));
    }

    // Qt's own dialog shows the filter's name with its commas and matches its patterns.
    void qtDialogShowsTheNameAndMatchesThePatterns() {
        QTemporaryDir dir;
        // "b.M4A" has capitals to show that matching ignores case. The last two files must be left
        // out.
        for (const char *name : {"a.mp3", "b.M4A", "c.txt", "d.png"}) {
            QFile file(dir.filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QFileDialog dialog;
        // The combo box looked up below exists only in Qt's widget dialog, not in a native one.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        // This option hides the trailing pattern list. The filter's name has parentheses of its
        // own, and the check below makes sure they survive.
        dialog.setOption(QFileDialog::HideNameFilterDetails);
        dialog.setNameFilter(qtNameFilter(audioFileFilter()));
        dialog.setDirectory(dir.path());
        const auto *types = dialog.findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
        QVERIFY(types);
        QCOMPARE(types->count(), 1);
        QCOMPARE(types->itemText(0), audioFileFilter().name);
        // Takes the patterns out of the filter text: what follows the last "(", without the
        // closing ")", split at spaces. For "X (a,b) (*.mp3 *.m4a)" that gives "*.mp3" and
        // "*.m4a". QDir matches them without regard to case unless told otherwise.
        const QStringList shown =
            QDir(dir.path())
                .entryList(
                    QStringList(
                        qtNameFilter(audioFileFilter()).section(u'(', -1).chopped(1).split(u' ')),
                    QDir::Files, QDir::Name | QDir::IgnoreCase);
        QCOMPARE(shown, (QStringList{"a.mp3", "b.M4A"}));
    }

    void pickedFileReadsItsBytes() {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("cover.png")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(pngImage());
        // Closing flushes the buffered bytes, which the read below needs.
        file.close();
        QCOMPARE(pickedFileFromPath(file.fileName()).readBytes(), pngImage());
        // A missing file can still be described, and reading it gives empty bytes instead of an
        // error.
        QVERIFY(pickedFileFromPath(dir.filePath(QStringLiteral("gone.png"))).readBytes().isEmpty());
    }

    // The index is the family's place in the swatch list, and -1 stands for no family.
    void swatchFamilies_data() {
        QTest::addColumn<bool>("primary");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<int>("index");
        QTest::newRow("red 500") << true << QColor("#f44336") << 0;
        // A shade leads to its whole family, so this dark blue gives the same index as the main
        // blue in the alpha row.
        QTest::newRow("blue 900 shade") << true << QColor("#0d47a1") << 5;
        QTest::newRow("grey 50 shade") << true << QColor("#fafafa") << 17;
        QTest::newRow("alpha is ignored") << true << QColor(0x21, 0x96, 0xf3, 0x10) << 5;
        QTest::newRow("the initial colour is in none") << true << QColor("#1e1e1e") << -1;
        QTest::newRow("accent deep orange A700") << false << QColor("#dd2c00") << 15;
        // The same colour as in the first row, now looked up among the accents, where it is
        // absent.
        QTest::newRow("red 500 is no accent") << false << QColor("#f44336") << -1;
    }
    void swatchFamilies() {
        QFETCH(bool, primary);
        QFETCH(QColor, color);
        QFETCH(int, index);
        // The last argument is the result when no family matches. Two different fallbacks tell a
        // real hit from a fallback: the initial colour gives -1 and then 3, while a hit gives its
        // index both times.
        QCOMPARE(swatchIndexOf(primary ? primarySwatches() : accentSwatches(), color, -1), index);
        QCOMPARE(swatchIndexOf(primary ? primarySwatches() : accentSwatches(), color, 3),
                 index < 0 ? 3 : index);
    }

    void paletteShapes() {
        QCOMPARE(primarySwatches().size(), 19);
        QCOMPARE(accentSwatches().size(), 16);
        // A primary family has ten shades, and its main colour is the sixth, at index 5.
        for (const ColorSwatch &swatch : primarySwatches()) {
            QCOMPARE(swatch.shades.size(), 10);
            QCOMPARE(swatch.color, swatch.shades.at(5));
        }
        // Accent families have four shades, with the main colour at index 1.
        for (const ColorSwatch &swatch : accentSwatches()) {
            QCOMPARE(swatch.shades.size(), 4);
            QCOMPARE(swatch.color, swatch.shades.at(1));
        }
        ColorPalette palette;
        QCOMPARE(palette.hexText(QColor("#1E1E1E")), QStringLiteral("#1e1e1e"));
        // Index 5 is the blue family, and its darkest shade is the last of the ten, at index 9.
        QCOMPARE(palette.indexOfColor(palette.primaryShades(5), QColor("#0d47a1")), 9);
        // An index beyond the 19 families gives an empty list.
        QCOMPARE(palette.primaryShades(99), QVariantList());
        // The mark is black on a light colour and white on a dark one.
        QCOMPARE(palette.markColorOn(QColor("#ffeb3b")), QColor(Qt::black));
        QCOMPARE(palette.markColorOn(QColor("#1a237e")), QColor(Qt::white));
    }

    // Offsets use screen coordinates, where y grows downwards, so "up" has a negative dy. Hue
    // starts at the right and grows anticlockwise.
    void hueAroundTheWheel_data() {
        QTest::addColumn<qreal>("dx");
        QTest::addColumn<qreal>("dy");
        QTest::addColumn<qreal>("hue");
        QTest::newRow("right") << 10.0 << 0.0 << 0.0;
        QTest::newRow("up") << 0.0 << -10.0 << 90.0;
        QTest::newRow("left") << -10.0 << 0.0 << 180.0;
        QTest::newRow("down") << 0.0 << 10.0 << 270.0;
        // The angle is atan(0.001 / 10), about 0.00573 degrees below the axis, and 360 - 0.00573
        // gives 359.99427. A negative angle has to wrap, not stay below zero.
        QTest::newRow("just below right") << 10.0 << 0.001 << 359.99427;
        // The centre has no direction, and 0 is its agreed result.
        QTest::newRow("centre") << 0.0 << 0.0 << 0.0;
    }
    void hueAroundTheWheel() {
        QFETCH(qreal, dx);
        QFETCH(qreal, dy);
        QFETCH(qreal, hue);
        const qreal found = hueAtOffset(dx, dy);
        QVERIFY2(qAbs(found - hue) < 1e-3, qPrintable(QString::number(found)));
        // 360 itself is excluded, as it would be a second name for 0.
        QVERIFY(found >= 0 && found < 360);
        // Turns the hue back into an offset at radius 50, while the rows lie about 10 from the
        // centre. The same hue must come out, so distance plays no part.
        if (dx != 0 || dy != 0) {
            const QPointF back = offsetOfHue(found, 50);
            QVERIFY(qAbs(hueAtOffset(back.x(), back.y()) - found) < 1e-6);
        }
    }

    void wheelKeepsTheHueOfGreys() {
        ColorWheel wheel;
        QSignalSpy picked(&wheel, &ColorWheel::colorPicked);
        wheel.setColor(QColor("#1e1e1e"));
        // Setting a colour from code is silent. Only picks by the user emit the signal.
        QCOMPARE(picked.count(), 0);

        // Turn the ring to pure blue while the colour is grey: the grey stays grey.
        wheel.pickOnRing(100, 200, 200); // straight down from the centre of a 200 wide wheel
        // The point (100, 200) on a 200 wide wheel lies (0, 100) from the centre, which is
        // straight down and so 270 degrees.
        QCOMPARE(wheel.hue(), 270.0);
        // The mask leaves out alpha, so only red, green and blue are compared.
        QCOMPARE(wheel.color().rgb() & 0xffffff, QColor("#1e1e1e").rgb() & 0xffffff);

        // The top right corner of the square is the hue's pure colour.
        wheel.pickInSquare(150, 0, 150);
        // x = 150 of 150 is full saturation and y = 0 is full value, and 270 / 360 gives the hue
        // 0.75. QColor's comparison takes the colour model into account, hence toRgb().
        QCOMPARE(wheel.color(), QColor::fromHsvF(0.75f, 1.0f, 1.0f).toRgb());
        // Outside the square counts as its nearest edge.
        wheel.pickInSquare(-40, 400, 150);
        // x = -40 is held at 0, so saturation is 0. y = 400 is held at 150, the bottom edge, so
        // value is 0.
        QCOMPARE(wheel.saturation(), 0.0);
        QCOMPARE(wheel.value(), 0.0);
        // One signal for each of the three picks, including the ring pick that left the grey
        // unchanged.
        QCOMPARE(picked.count(), 3);

        // A grey set from outside keeps the hue the ring shows.
        wheel.setColor(QColor("#808080"));
        // A grey has no hue of its own, so the 270 from the ring must not fall back to 0.
        QCOMPARE(wheel.hue(), 270.0);
        wheel.setColor(QColor("#00ff00"));
        // QColor keeps hues in single precision.
        auto hueNear = [&wheel](qreal hue) { return qAbs(wheel.hue() - hue) < 1e-3; };
        QVERIFY(hueNear(120));
        QCOMPARE(picked.count(), 3);

        // 120 - 130 is -10, which wraps to 350.
        wheel.step(-130, 0, 0);
        QVERIFY(hueNear(350));
        // 350 + 20 is 370, which wraps to 10. The value is already 1 for pure green, so adding 0.5
        // leaves it at 1, as the last check confirms.
        wheel.step(20, 0, 0.5);
        QVERIFY(hueNear(10));
        // The ring's marker: straight up for 90 degrees, half a ring width in from the edge.
        const QPointF up = wheel.ringMarker(90, 200, 20);
        // The marker's radius is 200 / 2 - 20 / 2 = 90, so straight up from the centre (100, 100)
        // is (100, 10).
        QVERIFY(qAbs(up.x() - 100) < 1e-9 && qAbs(up.y() - 10) < 1e-9);
        QCOMPARE(wheel.value(), 1.0);
    }

    void imageFitsItsBox_data() {
        QTest::addColumn<QSizeF>("image");
        QTest::newRow("wide image") << QSizeF(800, 100);
        QTest::newRow("tall image") << QSizeF(100, 300);
        QTest::newRow("small image") << QSizeF(20, 10);
        QTest::newRow("no image") << QSizeF();
    }
    // In the 600 by 150 box, 800 by 100 shrinks to 600 by 75, 100 by 300 shrinks to 50 by 150, and
    // 20 by 10 grows to 300 by 150.
    void imageFitsItsBox() {
        QFETCH(QSizeF, image);
        const QRectF box(0, 0, 600, 150);
        // A default QSizeF is invalid and counts as empty. Leaving here also keeps its sizes out
        // of the divisions below.
        if (image.isEmpty()) {
            QVERIFY(RoundedImage::fittedRect(image, box).isEmpty());
            return;
        }
        const QRectF result = RoundedImage::fittedRect(image, box);
        QCOMPARE(result.center(), box.center());
        QVERIFY(result.width() <= box.width() && result.height() <= box.height());
        QVERIFY(qFuzzyCompare(result.width() / result.height(), image.width() / image.height()));
        // At least one side has to fill the box, so a small image is enlarged and not just
        // centred.
        QVERIFY(qFuzzyCompare(result.width(), box.width()) ||
                qFuzzyCompare(result.height(), box.height()));
    }
};

OSTREL_TEST_MAIN(TestUploadParts)
#include "tst_upload_parts.moc"
