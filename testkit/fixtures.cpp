/*
 * Builds small audio, MIDI and image files in memory, so that tests need no files on disk. The
 * WAV, MIDI and FLAC bytes are put together field by field here, the GIF is a fixed table, and the
 * other images go through Qt's writers. The two WAV makers share one header writer and differ in
 * the function that gives each sample. The FLAC maker depends on the checksum and big-endian
 * helpers just above it.
 */
#include "testkit/fixtures.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QtEndian>

#include <cmath>
#include <functional>

namespace ostrel::testkit {

namespace {

// A mono 16-bit PCM WAV file of `samples` samples, each given by `sample`.
QByteArray monoWav(quint32 samples, int sampleRate, const std::function<qint16(quint32)> &sample) {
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
    // The RIFF size leaves out its own first eight bytes: 36 bytes of header and two per sample.
    // For 4000 samples it is 8036, in a file of 8044 bytes.
    u32(36 + samples * 2);
    out += "WAVEfmt ";
    u32(16);
    // Format 1 is plain PCM; the next field is the channel count.
    u16(1);
    u16(1);
    u32(quint32(sampleRate));
    // Bytes per second, then bytes per sample frame and bits per sample; all three must agree with
    // mono 16-bit data, so 8000 Hz gives 16000, 2 and 16.
    u32(quint32(sampleRate) * 2);
    u16(2);
    u16(16);
    out += "data";
    u32(samples * 2);
    for (quint32 i = 0; i < samples; ++i)
        u16(quint16(sample(i)));
    return out;
}

} // namespace

QByteArray wavFile(double seconds, int sampleRate, double hz) {
    const quint32 samples = quint32(seconds * sampleRate);
    return monoWav(samples, sampleRate, [&](quint32 i) {
        // A tone that swells, so the waveform has a shape to check.
        const double envelope = double(i) / samples;
        return qint16(20000 * envelope * std::sin(2 * M_PI * hz * i / sampleRate));
    });
}

QByteArray steadyToneWav(double seconds, double amplitude, int sampleRate) {
    // 997 shares no factor with 8000, so at that rate the tone passes through 8000 different
    // phases before repeating, and its samples come very close to the true peak.
    constexpr double kHz = 997;
    return monoWav(quint32(seconds * sampleRate), sampleRate, [&](quint32 i) {
        // An amplitude of 1 reaches 32767, the largest value that fits; the amplitude must not
        // exceed 1.
        return qint16(std::lround(32767 * amplitude * std::sin(2 * M_PI * kHz * i / sampleRate)));
    });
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

QByteArray imageFile(const char *format, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0x1d, 0xb9, 0x54));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(100); // lossless WebP, so the colour can be checked where it shows
    // A failed write returns nothing, so a caller never gets half a file.
    if (!writer.write(image))
        return {};
    return bytes;
}

QByteArray gifFile() {
    static const unsigned char gif[] = {
        'G',  'I',  'F',  '8',  '9',  'a',  0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0xff, 0xff,
        0xff, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00,
        0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
    return QByteArray(reinterpret_cast<const char *>(gif), sizeof gif);
}

QByteArray midiFile(bool riffWrapped) {
    // Format 0, one track, 96 ticks a beat: middle C on, a beat later off, end of track.
    const QByteArray track("\x00\x90\x3c\x40\x60\x80\x3c\x40\x00\xff\x2f\x00", 12);
    // The lengths are given because these literals contain zero bytes, at which a plain conversion
    // would stop.
    QByteArray smf("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60", 14);
    smf += "MTrk" + QByteArray("\x00\x00\x00\x0c", 4) + track;
    if (!riffWrapped)
        return smf;
    auto u32 = [](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        return QByteArray(b, 4);
    };
    // The outer size counts "RMID", "data", the inner size field and the MIDI file: 12 + 34 = 46
    // here, in a file of 54 bytes.
    return "RIFF" + u32(quint32(12 + smf.size())) + "RMIDdata" + u32(quint32(smf.size())) + smf;
}

QByteArray progressiveJpeg(int width, int height, int quality) {
    QImage image(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < image.height(); ++y) {
        // Rows are fetched one by one because QImage pads each to a multiple of four bytes.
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

namespace {

// The checksum that ends a FLAC frame header: polynomial 0x07, highest bit first, starting from 0.
quint8 crc8(const QByteArray &bytes) {
    quint8 crc = 0;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = quint8(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

// The checksum that ends a whole FLAC frame: the same scheme with polynomial 0x8005.
quint16 crc16(const QByteArray &bytes) {
    quint16 crc = 0;
    for (const char c : bytes) {
        crc ^= quint16(quint8(c)) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = quint16(crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

// Writes the lowest `bytes` bytes of the value, highest first: 34 in three bytes is 00 00 22.
void appendBigEndian(QByteArray &out, quint64 value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char((value >> (8 * i)) & 0xff));
}

} // namespace

QByteArray constantFlac(double seconds, int sampleRate, int channels) {
    constexpr quint32 kBlock = 65535;
    // Rounded up to whole blocks, so the file may run longer than asked: 10 s at 44100 Hz takes 7
    // blocks, about 10.4 s.
    const quint64 frames = quint64(std::ceil(seconds * sampleRate / kBlock));
    QByteArray out = "fLaC";
    out.append(char(0x80)); // the last metadata block, STREAMINFO
    appendBigEndian(out, 34, 3);
    // Smallest and largest block size; they are equal because the block size is fixed.
    appendBigEndian(out, kBlock, 2);
    appendBigEndian(out, kBlock, 2);
    appendBigEndian(out, 0, 3); // frame sizes unknown
    appendBigEndian(out, 0, 3);
    // Rate, channels - 1, bits per sample - 1, and 0 samples: "unknown".
    appendBigEndian(out,
                    (quint64(sampleRate) << 44) | (quint64(channels - 1) << 41) | (15ULL << 36), 8);
    out.append(QByteArray(16, '\0')); // no MD5
    for (quint64 n = 0; n < frames; ++n) {
        QByteArray frame("\xff\xf8", 2); // sync, fixed block size
        // Block size and rate from the end of the header: the rate in Hz, or in tens of Hz
        // above 65,535.
        const bool rateInTens = sampleRate > 0xffff;
        frame.append(char(rateInTens ? 0x7e : 0x7d));
        frame.append(char(((channels - 1) << 4) | 0x08)); // independent channels, 16 bits
        // 200 becomes c3 88. The three-byte form holds numbers up to 65535, about 27 hours at
        // 44100 Hz.
        if (n < 0x80) {                                   // the frame number, UTF-8 coded
            frame.append(char(n));
        } else if (n < 0x800) {
            frame.append(char(0xc0 | (n >> 6)));
            frame.append(char(0x80 | (n & 0x3f)));
        } else {
            frame.append(char(0xe0 | (n >> 12)));
            frame.append(char(0x80 | ((n >> 6) & 0x3f)));
            frame.append(char(0x80 | (n & 0x3f)));
        }
        appendBigEndian(frame, kBlock - 1, 2);
        // The unit must match the code chosen above: 96000 Hz is written as 9600.
        appendBigEndian(frame, quint64(rateInTens ? sampleRate / 10 : sampleRate), 2);
        // Covers exactly the header, so it must be taken before any subframe is added.
        frame.append(char(crc8(frame)));
        for (int ch = 0; ch < channels; ++ch)
            frame.append(QByteArray(3, '\0')); // a CONSTANT subframe of value 0
        // Covers everything before it, the header's checksum included. A mono frame with a
        // one-byte number comes to 15 bytes.
        appendBigEndian(frame, crc16(frame), 2);
        out += frame;
    }
    return out;
}

} // namespace ostrel::testkit
