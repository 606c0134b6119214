#pragma once

#include "features/songs/model/song_model.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QQuickItem>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

class QPainter;

namespace ostrel {

// Stands in for a song without amplitude samples: 100 low bars.
const QList<double> &flatWaveform();

// Draws amplitude samples as rounded bars centred on the middle line, in one colour.
class WaveformPainter {
public:
    static constexpr double kMinBarHeight = 3.0;
    static constexpr QRgb kPlayedColor = 0xFF4FACFE;
    static constexpr QRgb kUnplayedColor = 0xFF2C3446;

    explicit WaveformPainter(QList<double> samples);

    const QList<double> &samples() const { return m_samples; }

    void paint(QPainter &painter, const QSizeF &size, const QColor &color) const;
    // The bars of `size` (in item units) drawn at `devicePixelRatio`, on transparency.
    QImage image(const QSizeF &size, double devicePixelRatio, const QColor &color) const;
    // Another sample list draws other bars; copies of one song's samples share their data.
    bool sameSamples(const WaveformPainter &other) const;

private:
    QList<double> m_samples;
};

// Where the played part of a waveform `width` wide ends, in item units: on a whole device
// pixel, 0 … width.
double waveformBoundary(double width, double progress, double devicePixelRatio);

// The waveform strip of the player: the song's samples (or the flat waveform) with the
// played part in the accent colour. The view hands in the progress; only a song that is
// current shows any.
//
// The bars are drawn twice, once in each colour, only when the samples or the size
// change; the progress only moves the edge between the two drawings, so playback draws
// no bars at all and hands the scene graph no new image.
class Waveform : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ostrel::SongModel song READ song WRITE setSong NOTIFY songChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    // Position and duration in whole milliseconds, as the player's holders report them.
    Q_PROPERTY(qint64 positionMs READ positionMs WRITE setPositionMs NOTIFY positionMsChanged)
    Q_PROPERTY(qint64 durationMs READ durationMs WRITE setDurationMs NOTIFY durationMsChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    // How many times the bars were scheduled for drawing (for tests and benchmarks).
    Q_PROPERTY(int repaintCount READ repaintCount NOTIFY repaintCountChanged)
public:
    explicit Waveform(QQuickItem *parent = nullptr);

    SongModel song() const { return m_song; }
    void setSong(const SongModel &song);
    bool active() const { return m_active; }
    void setActive(bool active);
    qint64 positionMs() const { return m_positionMs; }
    void setPositionMs(qint64 positionMs);
    qint64 durationMs() const { return m_durationMs; }
    void setDurationMs(qint64 durationMs);
    double progress() const { return m_progress; }
    int repaintCount() const { return m_repaintCount; }

    // The progress that a view shows: position over duration for the current song.
    static double progressOf(bool active, qint64 positionMs, qint64 durationMs);

Q_SIGNALS:
    void songChanged();
    void activeChanged();
    void positionMsChanged();
    void durationMsChanged();
    void progressChanged();
    void repaintCountChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *node, UpdatePaintNodeData *data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void updateProgress();
    void repaintBars();

    SongModel m_song;
    bool m_active = false;
    qint64 m_positionMs = 0;
    qint64 m_durationMs = 0;
    double m_progress = 0;
    WaveformPainter m_painter;
    bool m_barsDirty = true;
    int m_repaintCount = 0;
};

} // namespace ostrel
