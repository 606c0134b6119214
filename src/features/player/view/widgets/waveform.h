#pragma once

#include "features/songs/model/song_model.h"

#include <QColor>
#include <QList>
#include <QQuickPaintedItem>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

class QPainter;

namespace ostrel {

// Stands in for a song without amplitude samples: 100 low bars.
const QList<double> &flatWaveform();

// Draws amplitude samples as rounded bars centred on the middle line; the bars left of
// the progress boundary are drawn again in the played colour, clipped, so a bar that
// straddles the boundary is split.
class WaveformPainter {
public:
    static constexpr double kMinBarHeight = 3.0;
    static constexpr QRgb kPlayedColor = 0xFF4FACFE;
    static constexpr QRgb kUnplayedColor = 0xFF2C3446;

    WaveformPainter(QList<double> samples, double progress, QColor playedColor = kPlayedColor,
                    QColor unplayedColor = kUnplayedColor);

    const QList<double> &samples() const { return m_samples; }
    double progress() const { return m_progress; }

    void paint(QPainter &painter, const QSizeF &size) const;
    // Colours are not compared: only another sample list or another progress repaints.
    bool shouldRepaint(const WaveformPainter &previous) const;

private:
    void _drawBars(QPainter &painter, const QSizeF &size, const QColor &color) const;

    QList<double> m_samples;
    double m_progress;
    QColor m_playedColor;
    QColor m_unplayedColor;
};

// The waveform strip of the player: the song's samples (or the flat waveform) with the
// played part in the accent colour. The view hands in the progress; only a song that is
// current shows any.
class Waveform : public QQuickPaintedItem {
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
    double progress() const { return m_painter.progress(); }
    int repaintCount() const { return m_repaintCount; }

    // The progress that a view shows: position over duration for the current song.
    static double progressOf(bool active, qint64 positionMs, qint64 durationMs);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void songChanged();
    void activeChanged();
    void positionMsChanged();
    void durationMsChanged();
    void progressChanged();
    void repaintCountChanged();

private:
    void rebuild();

    SongModel m_song;
    bool m_active = false;
    qint64 m_positionMs = 0;
    qint64 m_durationMs = 0;
    WaveformPainter m_painter;
    int m_repaintCount = 0;
};

} // namespace ostrel
