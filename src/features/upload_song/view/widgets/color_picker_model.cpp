/*
 * Supplies the tables and the arithmetic of a colour picker. The palette part turns fixed swatches
 * into lists for QML and finds the entry that a colour belongs to. The wheel part keeps its colour
 * both as RGB and as hue, saturation and value: points on the ring or in the square go through
 * pick, which also reports the choice, while setColor takes a colour from outside and signals only
 * the change.
 */
#include "features/upload_song/view/widgets/color_picker_model.h"

#include "core/color_codec.h"

#include <QtMath>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace ostrel {

namespace {

// The first argument is an index into the shades: 5 takes the sixth, 0xF44336 in the first primary
// swatch. fromRgb ignores alpha, so these six-digit values come out opaque.
ColorSwatch swatch(int shown, std::initializer_list<QRgb> shades) {
    ColorSwatch result;
    for (QRgb rgb : shades)
        result.shades.append(QColor::fromRgb(rgb));
    result.color = result.shades.at(shown);
    return result;
}

QVariantList colorList(const QList<QColor> &colors) {
    QVariantList list;
    for (const QColor &color : colors)
        list.append(color);
    return list;
}

QVariantList shownColors(const QList<ColorSwatch> &swatches) {
    QVariantList list;
    for (const ColorSwatch &entry : swatches)
        list.append(entry.color);
    return list;
}

// An index outside the table, such as the -1 of a failed search, gives an empty list.
QVariantList shadesAt(const QList<ColorSwatch> &swatches, int index) {
    if (index < 0 || index >= swatches.size())
        return {};
    return colorList(swatches.at(index).shades);
}

// The mask drops the alpha byte, so 0x80FF0000 and 0xFFFF0000 count as the same colour.
bool sameRgb(const QColor &a, const QColor &b) {
    return (a.rgb() & 0xffffff) == (b.rgb() & 0xffffff);
}

} // namespace

const QList<ColorSwatch> &primarySwatches() {
    // 50, 100, 200, ... 900; shown by 500.
    static const QList<ColorSwatch> swatches{
        swatch(5, {0xFFEBEE, 0xFFCDD2, 0xEF9A9A, 0xE57373, 0xEF5350, 0xF44336, 0xE53935, 0xD32F2F,
                   0xC62828, 0xB71C1C}),
        swatch(5, {0xFCE4EC, 0xF8BBD0, 0xF48FB1, 0xF06292, 0xEC407A, 0xE91E63, 0xD81B60, 0xC2185B,
                   0xAD1457, 0x880E4F}),
        swatch(5, {0xF3E5F5, 0xE1BEE7, 0xCE93D8, 0xBA68C8, 0xAB47BC, 0x9C27B0, 0x8E24AA, 0x7B1FA2,
                   0x6A1B9A, 0x4A148C}),
        swatch(5, {0xEDE7F6, 0xD1C4E9, 0xB39DDB, 0x9575CD, 0x7E57C2, 0x673AB7, 0x5E35B1, 0x512DA8,
                   0x4527A0, 0x311B92}),
        swatch(5, {0xE8EAF6, 0xC5CAE9, 0x9FA8DA, 0x7986CB, 0x5C6BC0, 0x3F51B5, 0x3949AB, 0x303F9F,
                   0x283593, 0x1A237E}),
        swatch(5, {0xE3F2FD, 0xBBDEFB, 0x90CAF9, 0x64B5F6, 0x42A5F5, 0x2196F3, 0x1E88E5, 0x1976D2,
                   0x1565C0, 0x0D47A1}),
        swatch(5, {0xE1F5FE, 0xB3E5FC, 0x81D4FA, 0x4FC3F7, 0x29B6F6, 0x03A9F4, 0x039BE5, 0x0288D1,
                   0x0277BD, 0x01579B}),
        swatch(5, {0xE0F7FA, 0xB2EBF2, 0x80DEEA, 0x4DD0E1, 0x26C6DA, 0x00BCD4, 0x00ACC1, 0x0097A7,
                   0x00838F, 0x006064}),
        swatch(5, {0xE0F2F1, 0xB2DFDB, 0x80CBC4, 0x4DB6AC, 0x26A69A, 0x009688, 0x00897B, 0x00796B,
                   0x00695C, 0x004D40}),
        swatch(5, {0xE8F5E9, 0xC8E6C9, 0xA5D6A7, 0x81C784, 0x66BB6A, 0x4CAF50, 0x43A047, 0x388E3C,
                   0x2E7D32, 0x1B5E20}),
        swatch(5, {0xF1F8E9, 0xDCEDC8, 0xC5E1A5, 0xAED581, 0x9CCC65, 0x8BC34A, 0x7CB342, 0x689F38,
                   0x558B2F, 0x33691E}),
        swatch(5, {0xF9FBE7, 0xF0F4C3, 0xE6EE9C, 0xDCE775, 0xD4E157, 0xCDDC39, 0xC0CA33, 0xAFB42B,
                   0x9E9D24, 0x827717}),
        swatch(5, {0xFFFDE7, 0xFFF9C4, 0xFFF59D, 0xFFF176, 0xFFEE58, 0xFFEB3B, 0xFDD835, 0xFBC02D,
                   0xF9A825, 0xF57F17}),
        swatch(5, {0xFFF8E1, 0xFFECB3, 0xFFE082, 0xFFD54F, 0xFFCA28, 0xFFC107, 0xFFB300, 0xFFA000,
                   0xFF8F00, 0xFF6F00}),
        swatch(5, {0xFFF3E0, 0xFFE0B2, 0xFFCC80, 0xFFB74D, 0xFFA726, 0xFF9800, 0xFB8C00, 0xF57C00,
                   0xEF6C00, 0xE65100}),
        swatch(5, {0xFBE9E7, 0xFFCCBC, 0xFFAB91, 0xFF8A65, 0xFF7043, 0xFF5722, 0xF4511E, 0xE64A19,
                   0xD84315, 0xBF360C}),
        swatch(5, {0xEFEBE9, 0xD7CCC8, 0xBCAAA4, 0xA1887F, 0x8D6E63, 0x795548, 0x6D4C41, 0x5D4037,
                   0x4E342E, 0x3E2723}),
        swatch(5, {0xFAFAFA, 0xF5F5F5, 0xEEEEEE, 0xE0E0E0, 0xBDBDBD, 0x9E9E9E, 0x757575, 0x616161,
                   0x424242, 0x212121}),
        swatch(5, {0xECEFF1, 0xCFD8DC, 0xB0BEC5, 0x90A4AE, 0x78909C, 0x607D8B, 0x546E7A, 0x455A64,
                   0x37474F, 0x263238}),
    };
    return swatches;
}

const QList<ColorSwatch> &accentSwatches() {
    // A100, A200, A400, A700; shown by A200.
    static const QList<ColorSwatch> swatches{
        swatch(1, {0xFF8A80, 0xFF5252, 0xFF1744, 0xD50000}),
        swatch(1, {0xFF80AB, 0xFF4081, 0xF50057, 0xC51162}),
        swatch(1, {0xEA80FC, 0xE040FB, 0xD500F9, 0xAA00FF}),
        swatch(1, {0xB388FF, 0x7C4DFF, 0x651FFF, 0x6200EA}),
        swatch(1, {0x8C9EFF, 0x536DFE, 0x3D5AFE, 0x304FFE}),
        swatch(1, {0x82B1FF, 0x448AFF, 0x2979FF, 0x2962FF}),
        swatch(1, {0x80D8FF, 0x40C4FF, 0x00B0FF, 0x0091EA}),
        swatch(1, {0x84FFFF, 0x18FFFF, 0x00E5FF, 0x00B8D4}),
        swatch(1, {0xA7FFEB, 0x64FFDA, 0x1DE9B6, 0x00BFA5}),
        swatch(1, {0xB9F6CA, 0x69F0AE, 0x00E676, 0x00C853}),
        swatch(1, {0xCCFF90, 0xB2FF59, 0x76FF03, 0x64DD17}),
        swatch(1, {0xF4FF81, 0xEEFF41, 0xC6FF00, 0xAEEA00}),
        swatch(1, {0xFFFF8D, 0xFFFF00, 0xFFEA00, 0xFFD600}),
        swatch(1, {0xFFE57F, 0xFFD740, 0xFFC400, 0xFFAB00}),
        swatch(1, {0xFFD180, 0xFFAB40, 0xFF9100, 0xFF6D00}),
        swatch(1, {0xFF9E80, 0xFF6E40, 0xFF3D00, 0xDD2C00}),
    };
    return swatches;
}

// Looks through every shade, not just the shown one: 0xE53935 finds primary swatch 0. The fallback
// is returned unchecked, so it need not be a valid index.
int swatchIndexOf(const QList<ColorSwatch> &swatches, const QColor &color, int fallback) {
    for (qsizetype i = 0; i < swatches.size(); ++i) {
        const auto &shades = swatches.at(i).shades;
        if (std::any_of(shades.begin(), shades.end(),
                        [&color](const QColor &shade) { return sameRgb(shade, color); }))
            return int(i);
    }
    return fallback;
}

// Screen y grows downwards, so dy is negated to make angles run counter-clockwise from the right:
// (0, -10) gives 90, while (0, 10) gives -90 and is raised to 270. The centre has no direction and
// counts as 0.
qreal hueAtOffset(qreal dx, qreal dy) {
    if (dx == 0 && dy == 0)
        return 0;
    qreal degrees = qRadiansToDegrees(std::atan2(-dy, dx));
    if (degrees < 0)
        degrees += 360;
    // Adding 360 to a tiny negative angle can round to exactly 360; folding that to 0 keeps the
    // result below 360.
    return degrees >= 360 ? 0 : degrees;
}

// The inverse of hueAtOffset: hue 90 at radius 10 gives (0, -10), up to rounding.
QPointF offsetOfHue(qreal hue, qreal radius) {
    const qreal radians = qDegreesToRadians(hue);
    return QPointF(radius * std::cos(radians), -radius * std::sin(radians));
}

// ---- ColorPalette ----

QVariantList ColorPalette::primaryColors() const {
    return shownColors(primarySwatches());
}

QVariantList ColorPalette::primaryShades(int index) const {
    return shadesAt(primarySwatches(), index);
}

QVariantList ColorPalette::accentColors() const {
    return shownColors(accentSwatches());
}

QVariantList ColorPalette::accentShades(int index) const {
    return shadesAt(accentSwatches(), index);
}

int ColorPalette::indexOfColor(const QVariantList &colors, const QColor &color) const {
    for (qsizetype i = 0; i < colors.size(); ++i)
        if (sameRgb(colors.at(i).value<QColor>(), color))
            return int(i);
    return -1;
}

QColor ColorPalette::markColorOn(const QColor &color) const {
    // Relative luminance as the sRGB channels weigh in it.
    const QColor rgb = color.toRgb();
    const qreal luminance = 0.2126 * rgb.redF() + 0.7152 * rgb.greenF() + 0.0722 * rgb.blueF();
    // Pure yellow reaches 0.2126 + 0.7152 = 0.9278 and gets a black mark; pure blue, at 0.0722,
    // gets a white one.
    return luminance > 0.5 ? QColor(Qt::black) : QColor(Qt::white);
}

QString ColorPalette::hexText(const QColor &color) const {
    return u'#' + colorToHex(color);
}

// ---- ColorWheel ----

void ColorWheel::setColor(const QColor &color) {
    const QColor rgb = color.toRgb();
    // Also stops a picked colour that is written back. Deriving the parts again from RGB would
    // lose some: black would come back with saturation 0.
    if (sameRgb(rgb, m_color))
        return;
    m_color = rgb;
    const float hue = rgb.hsvHueF();
    // Greys have no hue and report -1; the earlier hue then stays, and with it the marker's place
    // on the ring.
    if (hue >= 0)
        m_hue = hue * 360.0;
    m_saturation = rgb.hsvSaturationF();
    m_value = rgb.valueF();
    Q_EMIT changed();
}

// Clamps saturation and value but not the hue, which must arrive within 0 to 360, as hueAtOffset
// and step deliver it.
void ColorWheel::pick(qreal hue, qreal saturation, qreal value) {
    m_hue = hue;
    m_saturation = std::clamp(saturation, 0.0, 1.0);
    m_value = std::clamp(value, 0.0, 1.0);
    m_color = QColor::fromHsvF(float(m_hue / 360.0), float(m_saturation), float(m_value)).toRgb();
    Q_EMIT changed();
    Q_EMIT colorPicked(m_color);
}

// Only the direction from the centre counts, so a drag may leave the ring and still turn the hue.
void ColorWheel::pickOnRing(qreal x, qreal y, qreal size) {
    pick(hueAtOffset(x - size / 2, y - size / 2), m_saturation, m_value);
}

void ColorWheel::pickInSquare(qreal x, qreal y, qreal side) {
    if (side <= 0)
        return;
    // Saturation grows to the right and value upwards: with side 200, the point (50, 50) gives
    // 0.25 and 0.75. Points outside the square are clamped by pick.
    pick(m_hue, x / side, 1.0 - y / side);
}

// All three arguments are changes, not targets. fmod keeps the sign, so hue 10 with a step of -30
// gives -20, raised to 340; 350 with 20 gives 10.
void ColorWheel::step(qreal hueDegrees, qreal saturation, qreal value) {
    qreal hue = std::fmod(m_hue + hueDegrees, 360.0);
    if (hue < 0)
        hue += 360;
    pick(hue, m_saturation + saturation, m_value + value);
}

// The marker sits midway across the ring's width: size 200 and ring width 20 give radius 90, so
// hue 0 lands at (190, 100).
QPointF ColorWheel::ringMarker(qreal hue, qreal size, qreal ringWidth) const {
    const QPointF offset = offsetOfHue(hue, (size - ringWidth) / 2);
    return QPointF(size / 2, size / 2) + offset;
}

} // namespace ostrel
