// Draws the program's artwork: the brand logo and the tray icon.
// Usage: ostrel-make-assets <assets folder>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

// Every coordinate is a fraction of `size`, so the same drawing serves the 512 pixel logo and the
// 64 pixel icon.
QImage drawLogo(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels; without this the corners outside the disc would
    // show garbage.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;

    // A disc in the accent gradient, from the lower left to the upper right.
    QLinearGradient disc(QPointF(0, s), QPointF(s, 0));
    disc.setColorAt(0, QColor(0x18, 0x6C, 0xF0));
    disc.setColorAt(1, QColor(0x4F, 0xAC, 0xFE));
    p.setPen(Qt::NoPen);
    p.setBrush(disc);
    p.drawEllipse(QRectF(s * 0.04, s * 0.04, s * 0.92, s * 0.92));

    // A ring like the groove of a record.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 60), s * 0.025));
    p.drawEllipse(QRectF(s * 0.16, s * 0.16, s * 0.68, s * 0.68));

    // A beamed pair of notes.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    const qreal headW = s * 0.17, headH = s * 0.13;
    // Draws an ellipse tilted about its own centre; save and restore keep the shift and tilt from
    // reaching the next head, the stems and the beam.
    auto head = [&](qreal cx, qreal cy) {
        p.save();
        p.translate(cx, cy);
        p.rotate(-22);
        p.drawEllipse(QRectF(-headW / 2, -headH / 2, headW, headH));
        p.restore();
    };
    head(s * 0.36, s * 0.67);
    head(s * 0.64, s * 0.60);
    const qreal stem = s * 0.045;
    // The stem's right edge meets the head's untilted right edge, and its foot ends at the head's
    // centre height: 0.30 + 0.37 = 0.67. At 512 it starts at x = 184.32 + 43.52 - 23.04 = 204.8.
    p.drawRect(QRectF(s * 0.36 + headW / 2 - stem, s * 0.30, stem, s * 0.37));
    p.drawRect(QRectF(s * 0.64 + headW / 2 - stem, s * 0.23, stem, s * 0.37));
    QPainterPath beam;
    // The upper corners sit on the outer top corners of the two stems, and the lower ones 0.10 of
    // the size beneath.
    beam.moveTo(s * 0.36 + headW / 2 - stem, s * 0.30);
    beam.lineTo(s * 0.64 + headW / 2, s * 0.23);
    beam.lineTo(s * 0.64 + headW / 2, s * 0.33);
    beam.lineTo(s * 0.36 + headW / 2 - stem, s * 0.40);
    beam.closeSubpath();
    p.drawPath(beam);
    return image;
}

} // namespace

int main(int argc, char *argv[]) {
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        qWarning("usage: ostrel-make-assets <assets folder>");
        return 2;
    }
    const QDir assets(QString::fromLocal8Bit(argv[1]));
    // Saving an image does not create missing folders, so this comes first; it also makes the
    // assets folder itself.
    assets.mkpath(QStringLiteral("branding"));
    if (!drawLogo(512).save(assets.filePath(QStringLiteral("branding/logo.png")), "PNG"))
        return 1;
    QImageWriter ico(assets.filePath(QStringLiteral("tray_icon.ico")), "ico");
    if (!ico.write(drawLogo(64)))
        return 1;
    return 0;
}
