/*
 * Converts between colours and hexadecimal text, where reading accepts more forms than writing
 * produces.
 */
#include "core/color_codec.h"

#include <cmath>

namespace ostrel {

QString colorToHex(const QColor &color) {
    const QColor rgb = color.toRgb();
    // Rounds to the nearest step: 0.5 gives 127.5, which becomes 128.
    auto channel = [](float component) { return quint32(std::lround(component * 255.0f)) & 0xff; };
    const quint32 value =
        channel(rgb.redF()) << 16 | channel(rgb.greenF()) << 8 | channel(rgb.blueF());
    // Without the padding, leading zeros would be lost: 0x00ff00 would be written as "ff00".
    return QString::number(value, 16).rightJustified(6, QLatin1Char('0'));
}

QRgb colorFromHex(const QString &text) {
    constexpr QRgb fallback = 0xFF9E9E9E;
    const QString trimmed = text.trimmed();
    qsizetype at = 0;
    bool negative = false;
    if (at < trimmed.size() && (trimmed[at] == u'+' || trimmed[at] == u'-')) {
        negative = trimmed[at] == u'-';
        ++at;
    }
    if (at == trimmed.size())
        return fallback;
    // Only the low 32 bits survive, so wrapping on long texts loses nothing that counts.
    quint64 value = 0;
    // Each digit moves the earlier ones up four bits, and a single bad character rejects the whole
    // text.
    for (; at < trimmed.size(); ++at) {
        const char16_t c = trimmed[at].unicode();
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        if (digit < 0)
            return fallback;
        value = (value << 4) | quint64(digit);
    }
    // Two's complement negation: "-1" becomes 0xffffffff in the low 32 bits, which is white.
    if (negative)
        value = ~value + 1;
    return QRgb(quint32(value) | 0xFF000000u);
}

} // namespace ostrel
