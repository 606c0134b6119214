#include "features/player/view/widgets/waveform.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace ostrel {

const QList<double> &flatWaveform() {
    static const QList<double> flat(100, 0.08);
    return flat;
}

WaveformPainter::WaveformPainter(QList<double> samples, double progress, QColor playedColor,
                                 QColor unplayedColor)
    : m_samples(std::move(samples))
    , m_progress(progress)
    , m_playedColor(playedColor)
    , m_unplayedColor(unplayedColor) {}

void WaveformPainter::paint(QPainter &painter, const QSizeF &size) const {
    if (m_samples.isEmpty())
        return;
    _drawBars(painter, size, m_unplayedColor);
    painter.save();
    painter.setClipRect(QRectF(0, 0, size.width() * m_progress, size.height()));
    _drawBars(painter, size, m_playedColor);
    painter.restore();
}

void WaveformPainter::_drawBars(QPainter &painter, const QSizeF &size, const QColor &color) const {
    const qsizetype n = m_samples.size();
    const double slot = size.width() / double(n);
    const double barWidth = 0.6 * slot;
    const double radius = barWidth / 2;
    // One path, one fill: the bars share the brush.
    QPainterPath bars;
    for (qsizetype i = 0; i < n; ++i) {
        const double v = std::clamp(m_samples.at(i), 0.0, 1.0);
        const double h = std::clamp(v * size.height(), kMinBarHeight, size.height());
        const double x = double(i) * slot + (slot - barWidth) / 2;
        const double y = (size.height() - h) / 2;
        bars.addRoundedRect(QRectF(x, y, barWidth, h), radius, radius);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(bars);
}

bool WaveformPainter::shouldRepaint(const WaveformPainter &previous) const {
    // A different list object: copies of one song's samples share their data.
    const bool otherList = previous.m_samples.constData() != m_samples.constData() ||
                           previous.m_samples.size() != m_samples.size();
    return otherList || previous.m_progress != m_progress;
}

Waveform::Waveform(QQuickItem *parent)
    : QQuickPaintedItem(parent)
    , m_painter(flatWaveform(), 0.0) {
    setAntialiasing(true);
}

double Waveform::progressOf(bool active, qint64 positionMs, qint64 durationMs) {
    if (!active || durationMs <= 0)
        return 0.0;
    return std::clamp(double(positionMs) / double(durationMs), 0.0, 1.0);
}

void Waveform::setSong(const SongModel &song) {
    if (song.sharesRecordWith(m_song))
        return;
    m_song = song;
    Q_EMIT songChanged();
    rebuild();
}

void Waveform::setActive(bool active) {
    if (active == m_active)
        return;
    m_active = active;
    Q_EMIT activeChanged();
    rebuild();
}

void Waveform::setPositionMs(qint64 positionMs) {
    if (positionMs == m_positionMs)
        return;
    m_positionMs = positionMs;
    Q_EMIT positionMsChanged();
    rebuild();
}

void Waveform::setDurationMs(qint64 durationMs) {
    if (durationMs == m_durationMs)
        return;
    m_durationMs = durationMs;
    Q_EMIT durationMsChanged();
    rebuild();
}

void Waveform::rebuild() {
    const auto &waveform = m_song.waveform();
    WaveformPainter next(waveform ? *waveform : flatWaveform(),
                         progressOf(m_active, m_positionMs, m_durationMs));
    const bool progressMoved = next.progress() != m_painter.progress();
    const bool repaint = next.shouldRepaint(m_painter);
    m_painter = std::move(next);
    if (progressMoved)
        Q_EMIT progressChanged();
    if (repaint) {
        ++m_repaintCount;
        Q_EMIT repaintCountChanged();
        update();
    }
}

void Waveform::paint(QPainter *painter) {
    m_painter.paint(*painter, size());
}

} // namespace ostrel
