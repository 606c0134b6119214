#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

struct AVFilterGraph;
struct AVFilterContext;
struct AVFrame;

namespace ostrel {

struct AudioInfo {
    QString extension; // of the stored file
    QByteArray contentType;
    double durationSeconds = 0;
    std::optional<std::vector<double>> waveform; // absent when nothing could be decoded
    // Integrated loudness (EBU R128, LUFS) and the highest decoded sample (dBFS); absent when
    // nothing decoded, or when the audio is too quiet for the gate to keep any of it.
    std::optional<double> loudness;
    std::optional<double> peak;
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

// Measures integrated loudness and sample peak over decoded frames, through libavfilter's
// ebur128 filter. The sample peak, not the true peak: libavfilter's true peak upsamples
// every channel fourfold and made the whole check three and a half times slower, for
// peaks that came out within 0.02 dB of the sample peaks on the demo songs; players keep
// a decibel of headroom for what lies between samples. Frames whose format differs from the first
// one's end the measure: such a stream has no single loudness worth telling.
class LoudnessMeter {
public:
    LoudnessMeter();
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter &) = delete;
    LoudnessMeter &operator=(const LoudnessMeter &) = delete;

    void add(const AVFrame *frame);
    // Ends the measure; the values stay absent when it failed or found only silence.
    void finish();
    std::optional<double> loudness() const { return loudness_; }
    std::optional<double> peak() const { return peakDb_; }

private:
    bool start(const AVFrame *frame);
    void pull();
    void fail();

    AVFilterGraph *graph_ = nullptr;
    AVFilterContext *source_ = nullptr;
    AVFilterContext *sink_ = nullptr;
    AVFrame *out_ = nullptr;
    bool failed_ = false;
    int format_ = -1;
    int rate_ = 0;
    int channels_ = 0;
    std::optional<double> lastIntegrated_;
    double peak_ = 0; // linear, over every output frame so far
    bool sawPeak_ = false;
    std::optional<double> loudness_;
    std::optional<double> peakDb_;
};

constexpr int kWaveformPeaks = 100;

// Peaks of absolute sample values in equal slices, scaled so the loudest is 1.
std::vector<double> waveformPeaks(const std::vector<float> &blockPeaks, int bins = kWaveformPeaks);
QByteArray waveformJson(const std::vector<double> &peaks);

QByteArray contentTypeForExtension(QStringView extension);

void quietenCodecLogs();

} // namespace ostrel
