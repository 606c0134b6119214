/*
 * Decides whether a block of bytes is an acceptable audio file and, if so, works out its type,
 * length, waveform, loudness and peak with FFmpeg. inspectAudio probes the bytes through in-memory
 * read and seek callbacks, opens the demuxer and decoder, and passes each decoded frame to a block
 * peak collector and, unless the frame is silent, to the loudness meter. Both keep running state
 * across frames, so their results are taken after the decoder has been flushed. The format table
 * drives the probe check and the extension lookup alike.
 */
#include "audio.h"

#include "jsonwriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace ostrel {

namespace {

// The demuxer name is libavformat's own and is matched whole, so a name that is a comma-separated
// list must be spelled here in full.
struct Accepted {
    const char *demuxer;
    const char *extension;
    const char *contentType;
};

constexpr Accepted kAccepted[] = {
    {"mp3", "mp3", "audio/mpeg"},
    {"wav", "wav", "audio/wav"},
    {"flac", "flac", "audio/flac"},
    {"ogg", "ogg", "audio/ogg"},
    {"mov,mp4,m4a,3gp,3g2,mj2", "m4a", "audio/mp4"},
    {"aac", "aac", "audio/aac"},
};

// Cursor over borrowed bytes, shared by the two callbacks below. The bytes and this object must
// outlive the AVIOContext, and pos stays between 0 and size.
struct MemoryReader {
    const uint8_t *data = nullptr;
    int64_t size = 0;
    int64_t pos = 0;
};

// Gives short reads near the end, then end of file: with 100000 bytes and a 65536-byte buffer the
// calls return 65536, 34464 and AVERROR_EOF.
int readPacket(void *opaque, uint8_t *buffer, int bufferSize) {
    auto *r = static_cast<MemoryReader *>(opaque);
    const int64_t n = std::min<int64_t>(bufferSize, r->size - r->pos);
    if (n <= 0)
        return AVERROR_EOF;
    std::memcpy(buffer, r->data + r->pos, size_t(n));
    r->pos += n;
    return int(n);
}

int64_t seekPacket(void *opaque, int64_t offset, int whence) {
    auto *r = static_cast<MemoryReader *>(opaque);
    // A size query, not a move: pos must stay where it is.
    if (whence == AVSEEK_SIZE)
        return r->size;
    // AVSEEK_FORCE is a flag added to whence, so it has to come off before the comparisons.
    whence &= ~AVSEEK_FORCE;
    int64_t target = 0;
    if (whence == SEEK_SET)
        target = offset;
    else if (whence == SEEK_CUR)
        target = r->pos + offset;
    else if (whence == SEEK_END)
        target = r->size + offset;
    else
        return AVERROR(EINVAL);
    // Seeking exactly to the end is allowed, and the next read then reports end of file. A refused
    // seek leaves pos alone, which keeps readPacket's copy inside the data.
    if (target < 0 || target > r->size)
        return AVERROR(EINVAL);
    r->pos = target;
    return target;
}

// Installed as the demuxer's io_open, so a format that refers to further files gets an error
// instead of a stream.
int refuseNestedOpen(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **) {
    return AVERROR(EPERM);
}

// Peaks of absolute sample values over blocks of sample frames, so short files still give
// enough points for the waveform whatever the codec's frame size. The blocks start at 256
// frames and double (neighbours merged) whenever there are kMaxBlocks of them, so a long
// decode takes no more memory than a short one.
class BlockPeaks {
public:
    static constexpr int kFirstBlock = 256;
    // Enough that each of the 100 waveform peaks spans at least 20 blocks.
    static constexpr size_t kMaxBlocks = 4096;

    BlockPeaks() { peaks_.reserve(kMaxBlocks); }

    // Returns the frame's own peak.
    float add(const AVFrame *frame) {
        // Kept apart from current_, because a block can span several codec frames and a frame
        // several blocks.
        float framePeak = 0;
        const int channels = frame->ch_layout.nb_channels;
        const auto format = static_cast<AVSampleFormat>(frame->format);
        const bool planar = av_sample_fmt_is_planar(format);
        const AVSampleFormat packed = av_get_packed_sample_fmt(format);
        for (int i = 0; i < frame->nb_samples; ++i) {
            for (int ch = 0; ch < channels; ++ch) {
                // Planar audio has one plane per channel, packed audio interleaves them all in
                // plane 0. For stereo, frame 3 of channel 1 is plane 1 index 3 when planar, and
                // plane 0 index 7 when packed.
                const uint8_t *plane = frame->extended_data[planar ? ch : 0];
                const int index = planar ? i : i * channels + ch;
                const float v = std::fabs(sample(packed, plane, index));
                // Float formats can carry NaN or infinity. A single infinite sample would become
                // the loudest peak and scale the rest of the waveform to zero.
                if (std::isfinite(v)) {
                    current_ = std::max(current_, v);
                    framePeak = std::max(framePeak, v);
                }
            }
            if (++count_ == block_)
                flush();
        }
        return framePeak;
    }

    std::vector<float> take() {
        // The last block is usually only partly filled; without this flush the tail of the song
        // would be missing.
        if (count_ > 0)
            flush();
        return std::move(peaks_);
    }

private:
    // Maps each format to a full scale of about -1 to 1. Unsigned 8-bit samples centre on 128, so
    // 0 gives -1 and 192 gives 0.5. An unhandled format reads as silence.
    static float sample(AVSampleFormat packed, const uint8_t *plane, int i) {
        switch (packed) {
        case AV_SAMPLE_FMT_U8:
            return (plane[i] - 128) / 128.0f;
        case AV_SAMPLE_FMT_S16:
            return reinterpret_cast<const int16_t *>(plane)[i] / 32768.0f;
        case AV_SAMPLE_FMT_S32:
            return float(reinterpret_cast<const int32_t *>(plane)[i] / 2147483648.0);
        case AV_SAMPLE_FMT_S64:
            return float(double(reinterpret_cast<const int64_t *>(plane)[i]) /
                         9.2233720368547758e18);
        case AV_SAMPLE_FMT_FLT:
            return reinterpret_cast<const float *>(plane)[i];
        case AV_SAMPLE_FMT_DBL:
            return float(reinterpret_cast<const double *>(plane)[i]);
        default:
            return 0;
        }
    }

    // Closes the current block, and halves the list once it is full. The first time, 4096 blocks
    // of 256 frames become 2048 blocks of 512.
    void flush() {
        peaks_.push_back(current_);
        current_ = 0;
        count_ = 0;
        if (peaks_.size() < kMaxBlocks)
            return;
        // Merging in place works because index i is never ahead of the pair it reads: 1, 3, 2, 5
        // becomes 3, 5.
        for (size_t i = 0; i < kMaxBlocks / 2; ++i)
            peaks_[i] = std::max(peaks_[2 * i], peaks_[2 * i + 1]);
        peaks_.resize(kMaxBlocks / 2);
        // Blocks still to come must span as many frames as the merged ones, or the later part of
        // the song would take up too much of the waveform.
        block_ *= 2;
    }

    std::vector<float> peaks_;
    float current_ = 0;
    // Sample frames in the block still open; it carries over from one codec frame to the next.
    int count_ = 0;
    int block_ = kFirstBlock;
};

// The ebur128 filter's gate leaves nothing of a signal quieter than this: its integrated
// value then reads as the floor, which is no loudness at all.
constexpr double kSilentLoudness = -70.0;

// Reads a filter's text value as a number. A missing key, text that does not start with a number,
// and infinity or NaN all give nullopt, so callers keep their previous value.
std::optional<double> metadataNumber(const AVFrame *frame, const char *key) {
    const AVDictionaryEntry *entry = av_dict_get(frame->metadata, key, nullptr, 0);
    if (!entry)
        return std::nullopt;
    char *end = nullptr;
    const double value = std::strtod(entry->value, &end);
    if (end == entry->value || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

LoudnessMeter::LoudnessMeter() = default;

// The filter contexts belong to the graph and go with it. Both calls accept null, so a meter that
// never started is fine too.
LoudnessMeter::~LoudnessMeter() {
    av_frame_free(&out_);
    avfilter_graph_free(&graph_);
}

// Builds the chain abuffer, ebur128, abuffersink for the format of the first frame. It may return
// false with the graph half built; add then calls fail, which frees it.
bool LoudnessMeter::start(const AVFrame *frame) {
    format_ = frame->format;
    rate_ = frame->sample_rate;
    channels_ = frame->ch_layout.nb_channels;
    if (rate_ <= 0 || channels_ <= 0)
        return false;
    graph_ = avfilter_graph_alloc();
    out_ = av_frame_alloc();
    if (!graph_ || !out_)
        return false;
    // One thread: the decode runs on a worker already, beside others.
    graph_->nb_threads = 1;
    // A stream may give only a channel count. The source needs a named layout, so the default for
    // that count is used, such as stereo for 2.
    AVChannelLayout layout{};
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&layout, channels_);
    else if (av_channel_layout_copy(&layout, &frame->ch_layout) < 0)
        return false;
    char layoutName[128] = {};
    av_channel_layout_describe(&layout, layoutName, sizeof layoutName);
    av_channel_layout_uninit(&layout);
    // For 44.1 kHz planar float stereo this reads
    // time_base=1/44100:sample_rate=44100:sample_fmt=fltp:channel_layout=stereo.
    const QByteArray sourceArgs = QByteArray("time_base=1/") + QByteArray::number(rate_) +
                                  ":sample_rate=" + QByteArray::number(rate_) +
                                  ":sample_fmt=" + av_get_sample_fmt_name(AVSampleFormat(format_)) +
                                  ":channel_layout=" + layoutName;
    AVFilterContext *meter = nullptr;
    if (avfilter_graph_create_filter(&source_, avfilter_get_by_name("abuffer"), "in",
                                     sourceArgs.constData(), nullptr, graph_) < 0 ||
        avfilter_graph_create_filter(&meter, avfilter_get_by_name("ebur128"), "meter",
                                     "peak=sample:metadata=1", nullptr, graph_) < 0 ||
        avfilter_graph_create_filter(&sink_, avfilter_get_by_name("abuffersink"), "out", nullptr,
                                     nullptr, graph_) < 0)
        return false;
    return avfilter_link(source_, 0, meter, 0) >= 0 && avfilter_link(meter, 0, sink_, 0) >= 0 &&
           avfilter_graph_config(graph_, nullptr) >= 0;
}

// Final: add and finish return early from now on, and as only finish sets the results, they stay
// absent. The two pointers are cleared because their filters died with the graph.
void LoudnessMeter::fail() {
    failed_ = true;
    avfilter_graph_free(&graph_);
    source_ = sink_ = nullptr;
}

void LoudnessMeter::add(const AVFrame *frame) {
    if (failed_ || frame->nb_samples <= 0)
        return;
    // The graph is built here and not in the constructor, because the format is known only once a
    // frame arrives.
    if (!graph_ && !start(frame)) {
        fail();
        return;
    }
    if (frame->format != format_ || frame->sample_rate != rate_ ||
        frame->ch_layout.nb_channels != channels_) {
        fail();
        return;
    }
    // The source takes a reference; the caller's frame stays as it was.
    if (av_buffersrc_write_frame(source_, frame) < 0) {
        fail();
        return;
    }
    // Emptying the sink after every frame keeps filtered audio from piling up in the graph.
    pull();
}

// The integrated value covers everything measured so far, so the latest one replaces the last; the
// peak is kept as a maximum.
void LoudnessMeter::pull() {
    while (av_buffersink_get_frame(sink_, out_) >= 0) {
        if (const auto integrated = metadataNumber(out_, "lavfi.r128.I"))
            lastIntegrated_ = integrated;
        if (const auto peak = metadataNumber(out_, "lavfi.r128.sample_peak")) {
            peak_ = std::max(peak_, *peak);
            sawPeak_ = true;
        }
        // out_ is reused, so its buffers must be released before the next get.
        av_frame_unref(out_);
    }
}

// Call after the last add and before reading the results. The null frame marks the end of input
// and pushes out what the filters still hold. The graph is freed here, so a second call returns at
// once.
void LoudnessMeter::finish() {
    if (failed_ || !graph_)
        return;
    if (av_buffersrc_add_frame(source_, nullptr) >= 0)
        pull();
    avfilter_graph_free(&graph_);
    source_ = sink_ = nullptr;
    if (lastIntegrated_ && *lastIntegrated_ > kSilentLoudness) {
        loudness_ = std::round(*lastIntegrated_ * 100.0) / 100.0;
        // The logarithm needs a positive peak. A linear 0.5 gives -6.0206 and is stored as -6.02.
        if (sawPeak_ && peak_ > 0)
            peakDb_ = std::round(20.0 * std::log10(peak_) * 100.0) / 100.0;
    }
}

// The level is global to the process, so this silences libav messages for all its users, not just
// this file.
void quietenCodecLogs() {
    av_log_set_level(AV_LOG_QUIET);
}

// The verdict starts as NotAudio, so the early returns up to the choice of stream need not set it.
// Info is filled in only together with Accepted.
AudioCheck inspectAudio(QByteArrayView data, double maxSeconds,
                        const std::function<bool()> &cancelled) {
    AudioCheck result;
    if (data.isEmpty())
        return result;
    MemoryReader reader{reinterpret_cast<const uint8_t *>(data.data()), data.size(), 0};
    constexpr int kBufferSize = 64 * 1024;
    // Must come from av_malloc, as libavformat may free or replace the buffer.
    auto *buffer = static_cast<uint8_t *>(av_malloc(kBufferSize));
    AVIOContext *io =
        avio_alloc_context(buffer, kBufferSize, 0, &reader, readPacket, nullptr, seekPacket);
    if (!io) {
        av_free(buffer);
        return result;
    }
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;
    // Serves every exit, however much has been set up: the free functions accept null and reset
    // the pointers. The demuxer goes before the io it reads from, and the buffer is freed through
    // io because libavformat may have swapped the original.
    auto cleanup = [&] {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    };

    const AVInputFormat *input = nullptr;
    // Looks at up to 1 MiB of content. The probe rewinds io afterwards, so the demuxer opens from
    // the first byte.
    if (av_probe_input_buffer2(io, &input, "", nullptr, 0, 1 << 20) < 0 || !input) {
        cleanup();
        return result;
    }
    const Accepted *accepted = nullptr;
    for (const Accepted &a : kAccepted) {
        if (std::strcmp(input->name, a.demuxer) == 0)
            accepted = &a;
    }
    if (!accepted) {
        cleanup();
        return result;
    }

    format = avformat_alloc_context();
    format->pb = io;
    // Marks io as the caller's: closing the format leaves it alone, and cleanup frees it.
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->io_open = refuseNestedOpen;
    if (avformat_open_input(&format, nullptr, input, nullptr) < 0) {
        format = nullptr; // freed by the failed open
        cleanup();
        return result;
    }
    if (avformat_find_stream_info(format, nullptr) < 0) {
        cleanup();
        return result;
    }
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream *s = format->streams[i];
        // Cover art also shows up as a video stream, told apart only by its attached-picture flag.
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(s->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            cleanup(); // a film, not a song
            return result;
        }
    }
    const AVCodec *decoder = nullptr;
    const int streamIndex = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (streamIndex < 0) {
        cleanup();
        return result;
    }

    AudioInfo info;
    info.extension = QString::fromLatin1(accepted->extension);
    info.contentType = accepted->contentType;
    const AVStream *stream = format->streams[streamIndex];
    // The container's claim, in time base units: 441000 at 1/44100 is 10 seconds. It is kept only
    // if the decoder cannot be opened; otherwise the decoded length replaces it.
    if (stream->duration != AV_NOPTS_VALUE)
        info.durationSeconds = double(stream->duration) * av_q2d(stream->time_base);
    else if (format->duration != AV_NOPTS_VALUE)
        info.durationSeconds = double(format->duration) / AV_TIME_BASE;

    codec = avcodec_alloc_context3(decoder);
    if (!codec || avcodec_parameters_to_context(codec, stream->codecpar) < 0 ||
        avcodec_open2(codec, decoder, nullptr) < 0) {
        cleanup();
        // Recognised but not decodable here: stored without a waveform.
        result.verdict = AudioCheck::Accepted;
        result.info = std::move(info);
        return result;
    }

    packet = av_packet_alloc();
    frame = av_frame_alloc();
    BlockPeaks blocks;
    LoudnessMeter loudness;
    qint64 sampleFrames = 0;
    double decodedSeconds = 0;
    // Many channels at a high rate cost as much as hours of stereo: the samples are
    // bounded too, by what the longest song holds at 48 kHz in stereo.
    double decodedSamples = 0;
    // At 60 minutes this is 345.6 million samples, which eight channels at 192 kHz use up in 225
    // seconds.
    const double maxSamples = maxSeconds * 48000 * 2;
    const auto withinLimits = [&] {
        return decodedSeconds <= maxSeconds && decodedSamples <= maxSamples;
    };
    // Takes all frames the decoder has ready. The limits are checked before each one, so the
    // decode overshoots by at most a frame.
    auto drain = [&] {
        while (withinLimits() && avcodec_receive_frame(codec, frame) == 0) {
            // A frame without a rate is counted at the lowest common one, so it cannot
            // slip past the length limit.
            const int rate = frame->sample_rate > 0 ? frame->sample_rate : 8000;
            sampleFrames += frame->nb_samples;
            decodedSeconds += double(frame->nb_samples) / rate;
            decodedSamples += double(frame->nb_samples) * std::max(frame->ch_layout.nb_channels, 1);
            // Digital silence has no loudness (the meter's gate drops it): a long run of it,
            // such as a decode bomb's, costs the meter nothing.
            if (blocks.add(frame) > 0)
                loudness.add(frame);
            av_frame_unref(frame);
        }
    };
    // Asked every so many packets: often enough to stop within a fraction of a second.
    constexpr int kPacketsPerCancelCheck = 64;
    int packets = 0;
    while (withinLimits() && av_read_frame(format, packet) >= 0) {
        // A packet the decoder refuses is skipped and decoding goes on. Draining after each packet
        // makes room for the next.
        if (packet->stream_index == streamIndex && avcodec_send_packet(codec, packet) >= 0)
            drain();
        av_packet_unref(packet);
        if (cancelled && ++packets % kPacketsPerCancelCheck == 0 && cancelled()) {
            cleanup();
            result.verdict = AudioCheck::Cancelled;
            return result;
        }
    }
    if (withinLimits()) {
        // The null packet tells the decoder that input has ended, so it releases the frames it was
        // holding back.
        avcodec_send_packet(codec, nullptr);
        drain();
    }
    cleanup();
    // Checked again because the flush itself can cross the limit.
    if (!withinLimits()) {
        result.verdict = AudioCheck::TooLong;
        return result;
    }
    if (sampleFrames == 0) {
        result.verdict = AudioCheck::NoSamples;
        return result;
    }
    info.durationSeconds = decodedSeconds;
    const std::vector<float> peaks = blocks.take();
    if (!peaks.empty())
        info.waveform = waveformPeaks(peaks);
    loudness.finish();
    info.loudness = loudness.loudness();
    info.peak = loudness.peak();
    result.verdict = AudioCheck::Accepted;
    result.info = std::move(info);
    return result;
}

// Reduces the blocks to a fixed number of bins, scales by the loudest and rounds to three
// decimals. No blocks give all zeros.
std::vector<double> waveformPeaks(const std::vector<float> &blockPeaks, int bins) {
    std::vector<double> out(size_t(bins), 0.0);
    const size_t n = blockPeaks.size();
    if (n == 0 || bins <= 0)
        return out;
    for (int b = 0; b < bins; ++b) {
        // Integer bounds leave no gaps or overlaps when there are enough blocks: with 250 blocks
        // and 100 bins, bin 0 takes blocks 0 and 1, bin 1 takes 2 to 4.
        size_t from = n * size_t(b) / size_t(bins);
        size_t to = n * size_t(b + 1) / size_t(bins);
        // With fewer blocks than bins some slices come out empty, so they borrow the block at
        // their start: with 3 blocks, bin 50 reads block 1.
        if (to <= from)
            to = std::min(n, from + 1);
        float peak = 0;
        for (size_t i = from; i < to; ++i)
            peak = std::max(peak, blockPeaks[i]);
        out[size_t(b)] = peak;
    }
    const double loudest = *std::max_element(out.begin(), out.end());
    for (double &v : out) {
        // Silence stays at zero instead of dividing by zero.
        v = loudest > 0 ? std::clamp(v / loudest, 0.0, 1.0) : 0.0;
        v = std::round(v * 1000.0) / 1000.0;
    }
    return out;
}

QByteArray waveformJson(const std::vector<double> &peaks) {
    JsonWriter w;
    w.beginArray();
    for (const double v : peaks)
        w.value(v);
    w.endArray();
    return w.take();
}

// Expects the bare extension in lower case: m4a gives audio/mp4, while .m4a or M4A gives an empty
// result. The two image types are not in the audio table.
QByteArray contentTypeForExtension(QStringView extension) {
    for (const Accepted &a : kAccepted) {
        if (extension == QLatin1String(a.extension))
            return a.contentType;
    }
    if (extension == QLatin1String("jpg"))
        return "image/jpeg";
    if (extension == QLatin1String("png"))
        return "image/png";
    return {};
}

bool isMidiFile(QByteArrayView firstBytes) {
    if (firstBytes.startsWith("MThd"))
        return true;
    // The size test must come first, since slicing needs 12 bytes. Bytes 4 to 7 hold the RIFF
    // length and are skipped.
    return firstBytes.size() >= 12 && firstBytes.startsWith("RIFF") &&
           firstBytes.sliced(8, 4) == QByteArrayView("RMID");
}

} // namespace ostrel
