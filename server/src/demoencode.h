#pragma once

#include <QByteArray>

#include <vector>

namespace ostrel {

// Mono float samples to a CBR MP3 stream; empty on failure (e.g. no MP3 encoder).
QByteArray encodeMp3(const std::vector<float> &samples, int sampleRate, int bitRate);
// 16-bit PCM WAV, used when no MP3 encoder is available.
QByteArray encodeWav(const std::vector<float> &samples, int sampleRate);

} // namespace ostrel
