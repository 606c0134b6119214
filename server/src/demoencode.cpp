/*
 * Turns mono float samples into a complete audio stream in memory, either MP3 through libavcodec
 * or 16-bit PCM WAV written field by field. The two functions take the same samples and rate and
 * share no state. The MP3 path gives an empty array on failure, so a caller can tell that it has
 * to use the WAV path, which needs no encoder.
 */
#include "demoencode.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace ostrel {

QByteArray encodeMp3(const std::vector<float> &samples, int sampleRate, int bitRate) {
    const AVCodec *encoder = avcodec_find_encoder_by_name("libmp3lame");
    if (!encoder)
        return {};
    AVCodecContext *c = avcodec_alloc_context3(encoder);
    AVFrame *frame = av_frame_alloc();
    AVPacket *packet = av_packet_alloc();
    QByteArray out;
    // Later steps run only while ok holds, so a failure anywhere still reaches the three frees at
    // the end.
    bool ok = c && frame && packet;
    if (ok) {
        c->bit_rate = bitRate;
        c->sample_rate = sampleRate;
        c->sample_fmt = AV_SAMPLE_FMT_FLTP;
        c->compression_level = 7; // LAME's fast mode: plenty for synthesised tones
        av_channel_layout_default(&c->ch_layout, 1);
        ok = avcodec_open2(c, encoder, nullptr) >= 0;
    }
    if (ok) {
        frame->nb_samples = c->frame_size;
        frame->format = c->sample_fmt;
        frame->sample_rate = sampleRate;
        ok = av_channel_layout_copy(&frame->ch_layout, &c->ch_layout) >= 0 &&
             av_frame_get_buffer(frame, 0) >= 0;
    }
    auto receive = [&] {
        while (avcodec_receive_packet(c, packet) == 0) {
            out.append(reinterpret_cast<const char *>(packet->data), packet->size);
            av_packet_unref(packet);
        }
    };
    if (ok) {
        const size_t frameSize = size_t(c->frame_size);
        // With a frame size of 1152, 3000 samples give frames at 0, 1152 and 2304; the last holds
        // 696 samples and 456 zeros.
        for (size_t pos = 0; pos < samples.size() && ok; pos += frameSize) {
            // The encoder may still hold a reference to the buffer of the frame sent before.
            ok = av_frame_make_writable(frame) >= 0;
            auto *dst = reinterpret_cast<float *>(frame->data[0]);
            const size_t n = std::min(frameSize, samples.size() - pos);
            std::memcpy(dst, samples.data() + pos, n * sizeof(float));
            std::fill(dst + n, dst + frameSize, 0.0f);
            frame->pts = int64_t(pos);
            ok = ok && avcodec_send_frame(c, frame) >= 0;
            receive();
        }
        // A null frame starts the flush; without it the samples the encoder holds back would be
        // lost.
        avcodec_send_frame(c, nullptr);
        receive();
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&c);
    return ok ? out : QByteArray();
}

QByteArray encodeWav(const std::vector<float> &samples, int sampleRate) {
    const quint32 dataBytes = quint32(samples.size() * 2);
    QByteArray out;
    out.reserve(44 + int(dataBytes));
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
    // Counts what follows this field: 36 header bytes plus the data.
    u32(36 + dataBytes);
    out += "WAVEfmt ";
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(quint32(sampleRate));
    u32(quint32(sampleRate) * 2);
    u16(2);
    u16(16);
    out += "data";
    u32(dataBytes);
    // Clamping keeps loud samples from wrapping: 0.5 becomes 16384, and 1.7 becomes 32767.
    for (const float s : samples)
        u16(quint16(qint16(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f))));
    return out;
}

} // namespace ostrel
