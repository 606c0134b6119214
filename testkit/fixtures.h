#pragma once

#include <QByteArray>

namespace ostrel::testkit {

// Small generated media files.

// A mono 16-bit PCM WAV file: a tone that swells from silence, so that its waveform
// has a shape to check.
QByteArray wavFile(double seconds, int sampleRate = 8000, double hz = 440);
// A mono 16-bit PCM WAV file of a steady 997 Hz tone whose peaks reach `amplitude` (full
// scale 1): its integrated loudness is 20·log10(amplitude) − 3.01 LUFS, its peak
// 20·log10(amplitude) dBFS.
QByteArray steadyToneWav(double seconds, double amplitude, int sampleRate = 8000);
// A PNG image of one colour (#1db954).
QByteArray pngFile(int width, int height);
// An image of one colour (#1db954) written by Qt's writer for `format` ("jpeg", "bmp",
// "webp", "tiff", ...); empty when this Qt has no writer for it.
QByteArray imageFile(const char *format, int width, int height);
// A 1x1 GIF (Qt reads GIF but cannot write it).
QByteArray gifFile();
// A Standard MIDI File of one note, or the same wrapped in a RIFF "RMID" file.
QByteArray midiFile(bool riffWrapped = false);
// A progressive greyscale JPEG of a busy pattern: decoders keep every coefficient of such a
// file until the last scan, so a large one costs far more memory than its pixels.
QByteArray progressiveJpeg(int width, int height, int quality = 75);

// A FLAC file of silence made only of constant blocks (65,535 frames each, 16-bit): a
// dozen bytes per block on the wire, over a second of audio to decode, so a few kilobytes
// hold hours. The header leaves the length unstated; only decoding finds it.
QByteArray constantFlac(double seconds, int sampleRate = 44100, int channels = 1);

} // namespace ostrel::testkit
