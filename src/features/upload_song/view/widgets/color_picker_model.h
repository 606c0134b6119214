#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace ostrel {

// A colour family of the picker: the colour shown for it and its shades, lightest first.
struct ColorSwatch {
    QColor color;
    QList<QColor> shades;
};

// The Material primary colours (shown by their 500 shade, with shades 50 to 900)
// and the accent colours (shown by A200, with A100, A200, A400 and A700).
const QList<ColorSwatch> &primarySwatches();
const QList<ColorSwatch> &accentSwatches();

// The family whose shades hold `color` (compared as opaque RGB), or `fallback`.
int swatchIndexOf(const QList<ColorSwatch> &swatches, const QColor &color, int fallback);

// The hue, in degrees from 0 up to 360, of a point seen from the wheel's centre
// (dx to the right, dy downwards): 0 to the right, growing counter-clockwise as the
// wheel's conical gradient does.
qreal hueAtOffset(qreal dx, qreal dy);
// Where a hue lies on a circle of `radius` around the origin (y downwards).
QPointF offsetOfHue(qreal hue, qreal radius);

// The swatch lists for QML.
class ColorPalette : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE QVariantList primaryColors() const;
    Q_INVOKABLE QVariantList primaryShades(int index) const;
    Q_INVOKABLE QVariantList accentColors() const;
    Q_INVOKABLE QVariantList accentShades(int index) const;
    Q_INVOKABLE int primaryIndexOf(const QColor &color, int fallback) const {
        return swatchIndexOf(primarySwatches(), color, fallback);
    }
    Q_INVOKABLE int accentIndexOf(const QColor &color, int fallback) const {
        return swatchIndexOf(accentSwatches(), color, fallback);
    }
    // The position of `color` in `colors` (as opaque RGB), or -1.
    Q_INVOKABLE int indexOfColor(const QVariantList &colors, const QColor &color) const;
    // Black on light colours, white on dark ones: the check mark of a chosen swatch.
    Q_INVOKABLE QColor markColorOn(const QColor &color) const;
    // "#" and the six hex digits that the upload sends.
    Q_INVOKABLE QString hexText(const QColor &color) const;
};

// The state of the colour wheel: a hue ring around a saturation and value square.
// The hue is kept while the colour has none (greys), so that moving through the
// square of a grey does not lose the ring's choice.
class ColorWheel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(qreal hue READ hue NOTIFY changed)
    Q_PROPERTY(qreal saturation READ saturation NOTIFY changed)
    Q_PROPERTY(qreal value READ value NOTIFY changed)
    // The pure colour of the current hue, for the square's background.
    Q_PROPERTY(QColor hueColor READ hueColor NOTIFY changed)
public:
    using QObject::QObject;

    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    qreal hue() const { return m_hue; }
    qreal saturation() const { return m_saturation; }
    qreal value() const { return m_value; }
    QColor hueColor() const { return QColor::fromHsvF(float(m_hue / 360.0), 1.0f, 1.0f); }

    // A press or drag on the ring of a wheel `size` wide at (x, y): takes the hue there.
    Q_INVOKABLE void pickOnRing(qreal x, qreal y, qreal size);
    // A press or drag in the square of side `side` at (x, y): saturation grows to the
    // right, value upwards; points outside are taken at the nearest edge.
    Q_INVOKABLE void pickInSquare(qreal x, qreal y, qreal side);
    // The keyboard's way: moves the hue round the ring (wrapping) and saturation and
    // value within their range.
    Q_INVOKABLE void step(qreal hueDegrees, qreal saturation, qreal value);
    // The centre of the marker of `hue` in a wheel `size` wide with a ring `ringWidth`
    // thick (the hue is an argument so that a binding follows it).
    Q_INVOKABLE QPointF ringMarker(qreal hue, qreal size, qreal ringWidth) const;

Q_SIGNALS:
    void changed();
    // A colour chosen by the user (not one set from outside).
    void colorPicked(const QColor &color);

private:
    void pick(qreal hue, qreal saturation, qreal value);

    QColor m_color = QColor(0x1e, 0x1e, 0x1e);
    qreal m_hue = 0;
    qreal m_saturation = 0;
    qreal m_value = 0x1e / 255.0;
};

} // namespace ostrel
