#pragma once

#include <QByteArray>

namespace ostrel::testkit {

// Small generated media files.

// A mono 16-bit PCM WAV file: a tone that swells from silence, so that its waveform
// has a shape to check.
QByteArray wavFile(double seconds, int sampleRate = 8000, double hz = 440);
// A PNG image of one colour (#1db954).
QByteArray pngFile(int width, int height);

} // namespace ostrel::testkit
