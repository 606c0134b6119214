/*
 * Draws a song's samples as rounded bars and shows progress by laying a cut-off copy in the played
 * colour over the unplayed one. The costly part, painting both images and uploading them as
 * textures, runs when the samples, the size or the pixel ratio change. Progress merely moves the
 * cut. Setters on the item record what changed and call update; updatePaintNode later brings the
 * scene graph node in line, first the bars and then the boundary.
 */
#include "features/player/view/widgets/waveform.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include <algorithm>
#include <cmath>
#include <memory>

namespace ostrel {

const QList<double> &flatWaveform() {
    // One shared list, so that songs without a waveform share a buffer and sameSamples can
    // recognise them as equal.
    static const QList<double> flat(100, 0.08);
    return flat;
}

WaveformPainter::WaveformPainter(QList<double> samples)
    : m_samples(std::move(samples)) {}

void WaveformPainter::paint(QPainter &painter, const QSizeF &size, const QColor &color) const {
    const qsizetype n = m_samples.size();
    if (n == 0)
        return;
    // Each bar fills 60% of its slot and is centred in it. Example: 100 samples over a width of
    // 200 give slots of 2, bars of 1.2 and a margin of 0.4 on either side, so bar 3 starts at 6.4.
    const double slot = size.width() / double(n);
    const double barWidth = 0.6 * slot;
    const double radius = barWidth / 2;
    // One path, one fill: the bars share the brush.
    QPainterPath bars;
    for (qsizetype i = 0; i < n; ++i) {
        const double v = std::clamp(m_samples.at(i), 0.0, 1.0);
        // The lower limit keeps a silent sample visible as a short bar.
        const double h = std::clamp(v * size.height(), kMinBarHeight, size.height());
        const double x = double(i) * slot + (slot - barWidth) / 2;
        const double y = (size.height() - h) / 2;
        bars.addRoundedRect(QRectF(x, y, barWidth, h), radius, radius);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(bars);
}

QImage WaveformPainter::image(const QSizeF &size, double devicePixelRatio,
                              const QColor &color) const {
    // Rounded up so that a fractional size still fits. Example: a width of 100.5 at ratio 1.5 is
    // 150.75, which needs 151 pixels.
    const QSize pixels(int(std::ceil(size.width() * devicePixelRatio)),
                       int(std::ceil(size.height() * devicePixelRatio)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, so the gaps between the bars must be cleared first.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Lets paint work in item units while the bars come out at full device resolution.
    painter.scale(devicePixelRatio, devicePixelRatio);
    paint(painter, size, color);
    return image;
}

bool WaveformPainter::sameSamples(const WaveformPainter &other) const {
    // Compares the buffers, not the values. QList copies share their buffer until one is modified,
    // so this is quick; equal samples in separate buffers count as different and cost just one
    // repaint.
    return other.m_samples.constData() == m_samples.constData() &&
           other.m_samples.size() == m_samples.size();
}

double waveformBoundary(double width, double progress, double devicePixelRatio) {
    // Written as negated comparisons so that NaN is caught as well.
    if (!(width > 0) || !(devicePixelRatio > 0))
        return 0.0;
    if (progress >= 1.0)
        return width;
    // Snaps the cut to a whole device pixel. Example: width 101, progress 0.333 and ratio 2 give
    // 67.27, rounded to 67, so 33.5. Rounding up can pass the edge, as with width 100.6, ratio 1
    // and progress 0.9999, which gives 101; the minimum below brings it back to 100.6.
    const double pixels = std::round(width * std::clamp(progress, 0.0, 1.0) * devicePixelRatio);
    return std::min(width, pixels / devicePixelRatio);
}

namespace {

// The bars in both colours, and the played one cut at the boundary over the other.
class WaveformNode : public QSGNode {
public:
    explicit WaveformNode(QQuickWindow *window)
        : m_unplayed(window->createImageNode())
        , m_played(window->createImageNode()) {
        // Later siblings are drawn on top, so the played bars must be appended second.
        appendChildNode(m_unplayed);
        appendChildNode(m_played);
    }
    ~WaveformNode() override {
        // The drawings go before the textures they show.
        delete m_played;
        delete m_unplayed;
    }
    WaveformNode(const WaveformNode &) = delete;
    WaveformNode &operator=(const WaveformNode &) = delete;

    bool drawnFor(const QSizeF &size, double devicePixelRatio) const {
        // A fresh node has no texture yet and so reports false, which makes updatePaintNode fill
        // it.
        return m_unplayedTexture && m_size == size && m_devicePixelRatio == devicePixelRatio;
    }

    void setBars(QQuickWindow *window, const WaveformPainter &bars, const QSizeF &size,
                 double devicePixelRatio) {
        std::unique_ptr<QSGTexture> unplayed(window->createTextureFromImage(
            bars.image(size, devicePixelRatio, WaveformPainter::kUnplayedColor),
            QQuickWindow::TextureHasAlphaChannel));
        std::unique_ptr<QSGTexture> played(window->createTextureFromImage(
            bars.image(size, devicePixelRatio, WaveformPainter::kPlayedColor),
            QQuickWindow::TextureHasAlphaChannel));
        // The nodes are switched to the new textures before the moves below free the old ones, so
        // they do not point at a deleted texture.
        m_unplayed->setTexture(unplayed.get());
        m_played->setTexture(played.get());
        m_unplayedTexture = std::move(unplayed);
        m_playedTexture = std::move(played);
        m_size = size;
        m_devicePixelRatio = devicePixelRatio;
        m_unplayed->setRect(QRectF(QPointF(), size));
        // Source rectangles are in texture pixels. The exact product is used, not the rounded-up
        // image size, so that the bars are not squeezed.
        m_unplayed->setSourceRect(
            QRectF(0, 0, size.width() * devicePixelRatio, size.height() * devicePixelRatio));
        // No real boundary is negative, so the next setBoundary cannot return early and recomputes
        // the played rectangles for the new size and ratio.
        m_boundary = -1;
    }

    void setBoundary(double boundary, bool smooth) {
        const QSGTexture::Filtering filtering = smooth ? QSGTexture::Linear : QSGTexture::Nearest;
        // Applied before the early return, because smooth can change while the boundary stays.
        m_unplayed->setFiltering(filtering);
        m_played->setFiltering(filtering);
        if (boundary == m_boundary)
            return;
        m_boundary = boundary;
        m_played->setRect(QRectF(0, 0, boundary, m_size.height()));
        // Cuts the texture by the same share as the rectangle, so the played bars are cropped, not
        // squashed. A boundary of 30 at ratio 2 shows the first 60 texture pixels.
        m_played->setSourceRect(
            QRectF(0, 0, boundary * m_devicePixelRatio, m_size.height() * m_devicePixelRatio));
    }

private:
    QSGImageNode *m_unplayed;
    QSGImageNode *m_played;
    std::unique_ptr<QSGTexture> m_unplayedTexture;
    std::unique_ptr<QSGTexture> m_playedTexture;
    QSizeF m_size;
    double m_devicePixelRatio = 0;
    double m_boundary = -1;
};

} // namespace

Waveform::Waveform(QQuickItem *parent)
    : QQuickItem(parent)
    , m_painter(flatWaveform()) {
    // Without this flag Qt Quick does not call updatePaintNode.
    setFlag(ItemHasContents);
    setAntialiasing(true);
}

double Waveform::progressOf(bool active, qint64 positionMs, qint64 durationMs) {
    if (!active || durationMs <= 0)
        return 0.0;
    // Example: 30000 of 120000 ms gives 0.25. A position past the end is held at 1.
    return std::clamp(double(positionMs) / double(durationMs), 0.0, 1.0);
}

void Waveform::setSong(const SongModel &song) {
    if (song.sharesRecordWith(m_song))
        return;
    m_song = song;
    Q_EMIT songChanged();
    const auto &waveform = m_song.waveform();
    WaveformPainter next(waveform ? *waveform : flatWaveform());
    // Going from one song without a waveform to another keeps the flat list's buffer, so the bars
    // are not painted again.
    if (!next.sameSamples(m_painter)) {
        m_painter = std::move(next);
        repaintBars();
    }
}

void Waveform::setActive(bool active) {
    if (active == m_active)
        return;
    m_active = active;
    Q_EMIT activeChanged();
    updateProgress();
}

void Waveform::setPositionMs(qint64 positionMs) {
    if (positionMs == m_positionMs)
        return;
    m_positionMs = positionMs;
    Q_EMIT positionMsChanged();
    updateProgress();
}

void Waveform::setDurationMs(qint64 durationMs) {
    if (durationMs == m_durationMs)
        return;
    m_durationMs = durationMs;
    Q_EMIT durationMsChanged();
    updateProgress();
}

void Waveform::updateProgress() {
    const double progress = progressOf(m_active, m_positionMs, m_durationMs);
    if (progress == m_progress)
        return;
    m_progress = progress;
    Q_EMIT progressChanged();
    // Asks for a new frame without marking the bars dirty, so just the cut moves.
    update();
}

void Waveform::repaintBars() {
    m_barsDirty = true;
    ++m_repaintCount;
    Q_EMIT repaintCountChanged();
    update();
}

void Waveform::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A move without a resize leaves the images valid.
    if (newGeometry.size() != oldGeometry.size())
        repaintBars();
}

void Waveform::itemChange(ItemChange change, const ItemChangeData &value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemDevicePixelRatioHasChanged)
        repaintBars();
}

QSGNode *Waveform::updatePaintNode(QSGNode *node, UpdatePaintNodeData *) {
    QQuickWindow *view = window();
    const QSizeF area = size();
    if (!view || area.isEmpty()) {
        // The item takes no node for an empty area; the next call with a real size starts again
        // with a fresh one.
        delete node;
        return nullptr;
    }
    auto *waveform = static_cast<WaveformNode *>(node);
    if (!waveform)
        waveform = new WaveformNode(view);
    const double ratio = view->effectiveDevicePixelRatio();
    // The dirty flag covers new samples, which drawnFor cannot see; drawnFor covers a new node and
    // a size or ratio that differs from the textures.
    if (m_barsDirty || !waveform->drawnFor(area, ratio)) {
        m_barsDirty = false;
        waveform->setBars(view, m_painter, area, ratio);
    }
    waveform->setBoundary(waveformBoundary(area.width(), m_progress, ratio), smooth());
    return waveform;
}

} // namespace ostrel
