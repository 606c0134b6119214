#include "testkit/fixtures.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QtEndian>

#include <cmath>

namespace ostrel::testkit {

QByteArray wavFile(double seconds, int sampleRate, double hz) {
    const quint32 samples = quint32(seconds * sampleRate);
    QByteArray out;
    auto u32 = [&](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    auto u16 = [&](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        out.append(b, 2);
    };
    out += "RIFF";
    u32(36 + samples * 2);
    out += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(quint32(sampleRate));
    u32(quint32(sampleRate) * 2);
    u16(2);
    u16(16);
    out += "data";
    u32(samples * 2);
    for (quint32 i = 0; i < samples; ++i) {
        // A tone that swells, so the waveform has a shape to check.
        const double envelope = double(i) / samples;
        u16(quint16(qint16(20000 * envelope * std::sin(2 * M_PI * hz * i / sampleRate))));
    }
    return out;
}

QByteArray pngFile(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0x1d, 0xb9, 0x54));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray progressiveJpeg(int width, int height, int quality) {
    QImage image(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < image.height(); ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x)
            line[x] = uchar((x * 7 + y * 13) ^ (x >> 3));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

} // namespace ostrel::testkit
