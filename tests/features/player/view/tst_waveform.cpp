// The waveform drawn into an image: bar geometry, the split at the progress boundary,
// the least bar height, and repainting only on real changes.
#include "features/player/view/widgets/waveform.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

using namespace ostrel;

namespace {

const QColor kPlayed(0xFF4FACFE);
const QColor kUnplayed(0xFF2C3446);

QImage render(const WaveformPainter &painter, QSize size) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter canvas(&image);
    painter.paint(canvas, QSizeF(size));
    return image;
}

QColor at(const QImage &image, int x, int y) {
    return image.pixelColor(x, y);
}

SongModel songWith(const QJsonArray &waveform, const QString &id = QStringLiteral("s1")) {
    QJsonObject map{{"id", id}, {"song_name", "Song"}, {"artist", "Artist"}};
    if (!waveform.isEmpty())
        map.insert("waveform", waveform);
    return SongModel::fromMap(map, QStringLiteral("http://localhost"));
}

} // namespace

class TestWaveform : public QObject {
    Q_OBJECT
private slots:
    void halfProgressSplitsBetweenBars() {
        // 100 full bars, 300 wide: slots of 3, bars 1.8 wide with 0.6 on each side.
        const QImage image = render(WaveformPainter(QList<double>(100, 1.0), 0.5), {300, 48});
        for (int bar = 0; bar < 100; ++bar) {
            const int centre = bar * 3 + 1;
            QCOMPARE(at(image, centre, 24), bar < 50 ? kPlayed : kUnplayed);
        }
        // Bars 49 and 50 are whole on their own side of the boundary at x = 150.
        QCOMPARE(at(image, 148, 2), kPlayed);
        QCOMPARE(at(image, 151, 2), kUnplayed);
        // The gap between them is left empty.
        QCOMPARE(at(image, 149, 24).alpha(), 0);
        QCOMPARE(at(image, 150, 24).alpha(), 0);
    }

    void straddlingBarIsSplit() {
        // Ten bars 6 wide in a 100-wide area; the boundary at 0.45 cuts bar 4 (42 … 48).
        const QImage image = render(WaveformPainter(QList<double>(10, 1.0), 0.45), {100, 20});
        QCOMPARE(at(image, 43, 10), kPlayed);
        QCOMPARE(at(image, 46, 10), kUnplayed);
    }

    void progressBounds_data() {
        QTest::addColumn<double>("progress");
        QTest::addColumn<QColor>("first");
        QTest::addColumn<QColor>("last");
        QTest::newRow("none played") << 0.0 << kUnplayed << kUnplayed;
        QTest::newRow("all played") << 1.0 << kPlayed << kPlayed;
    }
    void progressBounds() {
        QFETCH(double, progress);
        QFETCH(QColor, first);
        QFETCH(QColor, last);
        const QImage image = render(WaveformPainter(QList<double>(100, 0.5), progress), {300, 48});
        QCOMPARE(at(image, 1, 24), first);
        QCOMPARE(at(image, 298, 24), last);
    }

    void samplesOutsideTheRange() {
        // Two slots of 50: bars 30 wide at 10 … 40 and 60 … 90, in an area 100 high.
        const QImage image = render(WaveformPainter({-0.5, 2.0}, 0.0), {100, 100});
        // Below 0 draws the least height, 3 units around the middle line.
        QCOMPARE(at(image, 25, 49), kUnplayed);
        QCOMPARE(at(image, 25, 50), kUnplayed);
        QCOMPARE(at(image, 25, 46).alpha(), 0);
        QCOMPARE(at(image, 25, 53).alpha(), 0);
        // Above 1 fills the whole height and no more.
        QCOMPARE(at(image, 75, 1), kUnplayed);
        QCOMPARE(at(image, 75, 98), kUnplayed);
    }

    void flatWaveformBars() {
        QCOMPARE(flatWaveform().size(), 100);
        // 0.08 of 100 units high: bars 8 high around the middle line (46 … 54).
        const QImage image = render(WaveformPainter(flatWaveform(), 0.0), {300, 100});
        QCOMPARE(at(image, 1, 47), kUnplayed);
        QCOMPARE(at(image, 1, 52), kUnplayed);
        QCOMPARE(at(image, 1, 44).alpha(), 0);
        QCOMPARE(at(image, 1, 55).alpha(), 0);
    }

    void emptySamplesDrawNothing() {
        const QImage image = render(WaveformPainter({}, 0.5), {50, 20});
        for (int x = 0; x < 50; ++x)
            QCOMPARE(at(image, x, 10).alpha(), 0);
    }

    void shouldRepaint() {
        const QList<double> samples(100, 0.3);
        const WaveformPainter previous(samples, 0.25);
        QVERIFY(!WaveformPainter(samples, 0.25).shouldRepaint(previous));
        QVERIFY(!WaveformPainter(samples, 0.25, Qt::red, Qt::green).shouldRepaint(previous));
        QVERIFY(WaveformPainter(samples, 0.26).shouldRepaint(previous));
        // Equal values in another list object count as new samples.
        QVERIFY(WaveformPainter(QList<double>(100, 0.3), 0.25).shouldRepaint(previous));
    }

    void itemRepaintsOnlyOnRealChanges() {
        Waveform item;
        item.setSize({300, 48});
        const SongModel song = songWith(QJsonArray{0.1, 0.9, 0.5});
        item.setSong(song);
        item.setActive(true);
        item.setDurationMs(60000);
        item.setPositionMs(30000);
        QCOMPARE(item.progress(), 0.5);
        const int painted = item.repaintCount();

        // The same record again, the same position: nothing to draw.
        item.setSong(song);
        item.setPositionMs(30000);
        item.setActive(true);
        QCOMPARE(item.repaintCount(), painted);
        // One more millisecond is another progress.
        item.setPositionMs(30001);
        QCOMPARE(item.repaintCount(), painted + 1);
        // A new record of the song brings its own sample list.
        item.setSong(songWith(QJsonArray{0.1, 0.9, 0.5}));
        QCOMPARE(item.repaintCount(), painted + 2);
    }

    void songThatIsNotCurrentShowsNoProgress() {
        Waveform item;
        item.setSize({300, 48});
        item.setSong(songWith(QJsonArray{}));
        item.setDurationMs(60000);
        item.setPositionMs(45000);
        QCOMPARE(item.progress(), 0.0);
        QImage image(300, 48, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        {
            QPainter canvas(&image);
            item.paint(&canvas);
        }
        // The flat waveform, every bar unplayed.
        for (int bar = 0; bar < 100; ++bar)
            QCOMPARE(at(image, bar * 3 + 1, 24), kUnplayed);

        item.setActive(true);
        QCOMPARE(item.progress(), 0.75);
    }
};

QTEST_MAIN(TestWaveform)
#include "tst_waveform.moc"
