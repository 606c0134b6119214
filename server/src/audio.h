#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace ostrel {

struct AudioInfo {
    QString extension; // of the stored file
    QByteArray contentType;
    double durationSeconds = 0;
    std::optional<std::vector<double>> waveform; // absent when nothing could be decoded
};

// A few kilobytes of constant FLAC blocks decode to hours of silence, so the decode stops
// at a length no song reaches.
constexpr int kMaxSongMinutes = 60;

struct AudioCheck {
    enum Verdict {
        Accepted,
        NotAudio,  // not one of the accepted formats
        TooLong,   // decodes to more than the limit
        NoSamples, // recognised, but decodes to nothing
        Cancelled, // stopped on request
    };
    Verdict verdict = NotAudio;
    AudioInfo info; // when accepted
};

// True for a Standard MIDI File or a RIFF-wrapped one, judged by its first 12 bytes:
// notes for a synthesiser, not audio, so no player of ours can sound it.
bool isMidiFile(QByteArrayView firstBytes);

// Recognises an uploaded audio file by its content (mp3, wav, flac, ogg, m4a, aac) and
// computes its waveform, decoding at most `maxSeconds` of it in constant memory. The bytes
// are read from memory: the demuxers get no file name and may not open anything else, so
// a playlist-like upload cannot reach other files. `cancelled` is asked now and then
// during the decode.
AudioCheck inspectAudio(QByteArrayView data, double maxSeconds = kMaxSongMinutes * 60.0,
                        const std::function<bool()> &cancelled = {});

constexpr int kWaveformPeaks = 100;

// Peaks of absolute sample values in equal slices, scaled so the loudest is 1.
std::vector<double> waveformPeaks(const std::vector<float> &blockPeaks, int bins = kWaveformPeaks);
QByteArray waveformJson(const std::vector<double> &peaks);

QByteArray contentTypeForExtension(QStringView extension);

void quietenCodecLogs();

} // namespace ostrel
