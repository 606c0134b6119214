#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QString>

#include <optional>

namespace ostrel {

struct EncodedImage {
    QByteArray bytes;
    QString extension; // "jpg" or "png"
};

// Decodes an uploaded cover and re-encodes it at a bounded size. What we serve is always
// our own encoding, never the uploaded bytes, so odd or hostile files stop here.
// Covers may declare at most this many pixels; larger ones set tooLarge.
constexpr qint64 kMaxThumbnailPixels = 16'000'000;
std::optional<EncodedImage> normaliseThumbnail(QByteArrayView data, bool *tooLarge = nullptr);

EncodedImage encodeImage(const QImage &image);

// The most decodes of large covers that ran at the same time since the process started
// (they take turns, so 1 once any ran).
int largeDecodesAtOncePeak();

} // namespace ostrel
