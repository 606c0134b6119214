#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <vector>

namespace ostrel {

struct AudioInfo {
    QString extension; // of the stored file
    QByteArray contentType;
    double durationSeconds = 0;
    std::optional<std::vector<double>> waveform; // absent when nothing could be decoded
};

// Recognises an uploaded audio file by its content (mp3, wav, flac, ogg, m4a, aac) and
// computes its waveform. The bytes are read from memory: the demuxers get no file name
// and may not open anything else, so a playlist-like upload cannot reach other files.
std::optional<AudioInfo> inspectAudio(QByteArrayView data);

constexpr int kWaveformPeaks = 100;

// Peaks of absolute sample values in equal slices, scaled so the loudest is 1.
std::vector<double> waveformPeaks(const std::vector<float> &blockPeaks, int bins = kWaveformPeaks);
QByteArray waveformJson(const std::vector<double> &peaks);

QByteArray contentTypeForExtension(QStringView extension);

void quietenCodecLogs();

} // namespace ostrel
