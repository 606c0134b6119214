// The waveform: bar geometry drawn into an image, and the item drawn by a real window,
// with the split at the progress boundary and bars drawn again only for other samples or
// another size, never for the progress.
#include "features/player/view/widgets/waveform.h"
#include "support/test_suite.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

using namespace ostrel;

namespace {

const QColor kPlayed(0xFF4FACFE);
const QColor kUnplayed(0xFF2C3446);
const QColor kBackground(Qt::black);

QImage render(const QList<double> &samples, QSize size) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter canvas(&image);
    WaveformPainter(samples).paint(canvas, QSizeF(size), kUnplayed);
    return image;
}

SongModel songWith(const QJsonArray &waveform, const QString &id = QStringLiteral("s1")) {
    QJsonObject map{{"id", id}, {"song_name", "Song"}, {"artist", "Artist"}};
    if (!waveform.isEmpty())
        map.insert("waveform", waveform);
    return SongModel::fromMap(map, QStringLiteral("http://localhost"));
}

QJsonArray full(int bars) {
    QJsonArray samples;
    for (int i = 0; i < bars; ++i)
        samples.append(1.0);
    return samples;
}

// A waveform alone in a window on black, drawn by the scene graph as the program draws it.
struct Scene {
    QQuickWindow window;
    Waveform *item = nullptr;

    explicit Scene(QSize size) {
        window.setColor(kBackground);
        window.resize(size);
        item = new Waveform(window.contentItem());
        item->setSize(QSizeF(size));
        window.show();
    }
    bool exposed() { return QTest::qWaitForWindowExposed(&window); }
    QImage grab() { return window.grabWindow(); }
    // Plays `progress` of a 100 s song.
    void showProgress(double progress) {
        item->setActive(true);
        item->setDurationMs(100000);
        item->setPositionMs(qint64(progress * 100000));
    }
};

} // namespace

class TestWaveform : public QObject {
    Q_OBJECT
private slots:
    void samplesOutsideTheRange() {
        // Two slots of 50: bars 30 wide at 10 … 40 and 60 … 90, in an area 100 high.
        const QImage image = render({-0.5, 2.0}, {100, 100});
        // Below 0 draws the least height, 3 units around the middle line.
        QCOMPARE(image.pixelColor(25, 49), kUnplayed);
        QCOMPARE(image.pixelColor(25, 50), kUnplayed);
        QCOMPARE(image.pixelColor(25, 46).alpha(), 0);
        QCOMPARE(image.pixelColor(25, 53).alpha(), 0);
        // Above 1 fills the whole height and no more.
        QCOMPARE(image.pixelColor(75, 1), kUnplayed);
        QCOMPARE(image.pixelColor(75, 98), kUnplayed);
    }

    void flatWaveformBars() {
        QCOMPARE(flatWaveform().size(), 100);
        // 0.08 of 100 units high: bars 8 high around the middle line (46 … 54).
        const QImage image = render(flatWaveform(), {300, 100});
        QCOMPARE(image.pixelColor(1, 47), kUnplayed);
        QCOMPARE(image.pixelColor(1, 52), kUnplayed);
        QCOMPARE(image.pixelColor(1, 44).alpha(), 0);
        QCOMPARE(image.pixelColor(1, 55).alpha(), 0);
    }

    void emptySamplesDrawNothing() {
        const QImage image = render({}, {50, 20});
        for (int x = 0; x < 50; ++x)
            QCOMPARE(image.pixelColor(x, 10).alpha(), 0);
    }

    void imageAtDevicePixelRatio() {
        // Two bars in 20 × 10 units at ratio 2: 40 × 20 pixels, the first bar at 6 … 14.
        const QImage image = WaveformPainter({1.0, 1.0}).image(QSizeF(20, 10), 2.0, kPlayed);
        QCOMPARE(image.size(), QSize(40, 20));
        QCOMPARE(image.pixelColor(10, 10), kPlayed);
        QCOMPARE(image.pixelColor(2, 10).alpha(), 0);
    }

    void boundary_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("progress");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<double>("expected");
        QTest::newRow("half") << 300.0 << 0.5 << 1.0 << 150.0;
        QTest::newRow("rounded to a pixel") << 300.0 << 0.4985 << 1.0 << 150.0;
        QTest::newRow("half pixels at ratio 2") << 300.0 << 0.4985 << 2.0 << 149.5;
        QTest::newRow("none") << 300.0 << 0.0 << 1.0 << 0.0;
        QTest::newRow("all of a fractional width") << 300.4 << 1.0 << 1.0 << 300.4;
        QTest::newRow("past the end") << 300.0 << 1.5 << 1.0 << 300.0;
        QTest::newRow("before the start") << 300.0 << -0.5 << 1.0 << 0.0;
        QTest::newRow("no width") << 0.0 << 0.5 << 1.0 << 0.0;
    }
    void boundary() {
        QFETCH(double, width);
        QFETCH(double, progress);
        QFETCH(double, ratio);
        QFETCH(double, expected);
        QCOMPARE(waveformBoundary(width, progress, ratio), expected);
    }

    // Ten full bars in 200 × 20: slots of 20, bar i at 20i + 4 … 20i + 16.
    void splitAtTheBoundary_data() {
        QTest::addColumn<double>("progress");
        QTest::addColumn<QList<int>>("playedColumns");
        QTest::addColumn<QList<int>>("unplayedColumns");
        QTest::newRow("between bars") << 0.5 << QList<int>{10, 50, 95} << QList<int>{105, 195};
        // The boundary at 90 cuts bar 4 (84 … 96).
        QTest::newRow("through a bar") << 0.45 << QList<int>{85, 89} << QList<int>{90, 95, 105};
        QTest::newRow("none played") << 0.0 << QList<int>{} << QList<int>{5, 195};
        QTest::newRow("all played") << 1.0 << QList<int>{5, 195} << QList<int>{};
    }
    void splitAtTheBoundary() {
        QFETCH(double, progress);
        QFETCH(QList<int>, playedColumns);
        QFETCH(QList<int>, unplayedColumns);
        Scene scene({200, 20});
        QVERIFY(scene.exposed());
        scene.item->setSong(songWith(full(10)));
        scene.showProgress(progress);
        const QImage image = scene.grab();
        for (int x : playedColumns)
            QCOMPARE(image.pixelColor(x, 10), kPlayed);
        for (int x : unplayedColumns)
            QCOMPARE(image.pixelColor(x, 10), kUnplayed);
        // The gaps between the bars stay empty.
        QCOMPARE(image.pixelColor(100, 10), kBackground);
        QCOMPARE(image.pixelColor(1, 10), kBackground);
    }

    // Playback moves the boundary across bars drawn once; other samples or another size
    // draw them again.
    void barsAreDrawnOnlyForSamplesAndSize() {
        Scene scene({200, 20});
        QVERIFY(scene.exposed());
        const SongModel song = songWith(full(10));
        scene.item->setSong(song);
        scene.showProgress(0.1);
        QCOMPARE(scene.grab().pixelColor(10, 10), kPlayed);
        const int drawn = scene.item->repaintCount();

        for (const double progress : {0.2, 0.3, 0.55, 0.8}) {
            scene.showProgress(progress);
            const QImage image = scene.grab();
            const int edge = int(progress * 200);
            QCOMPARE(image.pixelColor(edge - 5, 10), kPlayed);
            QCOMPARE(image.pixelColor(edge + 5, 10), kUnplayed);
        }
        // The same record again, nothing new either.
        scene.item->setSong(song);
        scene.item->setActive(true);
        QCOMPARE(scene.item->repaintCount(), drawn);

        // A new record brings its own sample list: five bars, slots of 40, bar 0 at 8 … 32.
        scene.item->setSong(songWith(full(5)));
        QCOMPARE(scene.item->repaintCount(), drawn + 1);
        QImage image = scene.grab();
        QCOMPARE(image.pixelColor(30, 10), kPlayed);
        QCOMPARE(image.pixelColor(5, 10), kBackground);

        // Twice as wide: slots of 80, bar 0 at 16 … 64; the boundary follows the width.
        scene.window.resize(400, 20);
        scene.item->setWidth(400);
        QCOMPARE(scene.item->repaintCount(), drawn + 2);
        image = scene.grab();
        QCOMPARE(image.pixelColor(60, 10), kPlayed);
        QCOMPARE(image.pixelColor(350, 10), kUnplayed);
        QCOMPARE(image.pixelColor(10, 10), kBackground);
    }

    void songThatIsNotCurrentShowsNoProgress() {
        Scene scene({300, 48});
        QVERIFY(scene.exposed());
        scene.item->setSong(songWith(QJsonArray{}));
        scene.item->setDurationMs(60000);
        scene.item->setPositionMs(45000);
        QCOMPARE(scene.item->progress(), 0.0);
        // The flat waveform, every bar unplayed.
        QImage image = scene.grab();
        for (int bar = 0; bar < 100; ++bar)
            QCOMPARE(image.pixelColor(bar * 3 + 1, 24), kUnplayed);

        scene.item->setActive(true);
        QCOMPARE(scene.item->progress(), 0.75);
        image = scene.grab();
        QCOMPARE(image.pixelColor(1, 24), kPlayed);
        QCOMPARE(image.pixelColor(298, 24), kUnplayed);
    }
};

OSTREL_TEST_MAIN(TestWaveform)
#include "tst_waveform.moc"
