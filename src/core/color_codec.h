#pragma once

#include <QColor>
#include <QRgb>
#include <QString>

namespace ostrel {

// The colour of a song as its records write it and read it back.

// A colour as six lowercase hexadecimal digits (red, green, blue); alpha is dropped.
QString colorToHex(const QColor &color);

// The colour of a "hex_code" text: base-16 digits with an optional sign and
// surrounding white space, made opaque; anything else is the grey 9e9e9e.
QRgb colorFromHex(const QString &text);

} // namespace ostrel
