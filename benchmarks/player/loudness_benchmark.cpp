// How far apart in loudness the demo songs are as the program plays them, with "Normalize
// volume" off and on: the program plays a run of the local server's demo songs through its
// queue into a PulseAudio null sink whose monitor is recorded, once with the setting off and
// once with it on. Each song's part of the recording (told by when the queue moved on, less
// a margin at either end for the output's latency) is measured for its integrated loudness
// (EBU R128) by the same libavfilter meter the server measures uploads with.
//
// Needs `pulseaudio` and `parec` (Debian's pulseaudio and pulseaudio-utils).

#include "audio.h"
#include "core/background_audio/mpv_audio_engine.h"
#include "core/state/blocking_wait.h"
#include "features/player/viewmodel/audio_player_viewmodel.h"
#include "features/player/viewmodel/normalize_volume.h"
#include "features/player/viewmodel/play_queue_viewmodel.h"
#include "features/player/viewmodel/player_viewmodel.h"
#include "player_test_support.h"
#include "recorded_output.h"
#include "support/local_server.h"
#include "support/test_container.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QtEndian>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

using namespace ostrel;
using namespace ostrel::testing;
using namespace ostrel::benchmarks;
using namespace std::chrono_literals;

namespace {

constexpr int kSongs = 16;
// Each demo song is cut to this length, so that a run takes a few minutes.
constexpr int kSongSeconds = 10;
constexpr int kRate = 22050; // the demo songs' rate: the sink takes them as they are
// Left out at either end of a song's part of the recording: the output's latency.
constexpr qint64 kMarginMs = 600;

QByteArray monoWav(const Samples &samples, qsizetype from, qsizetype count) {
    QByteArray out;
    const auto u32 = [&](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    const auto u16 = [&](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        out.append(b, 2);
    };
    out += "RIFF";
    u32(quint32(36 + count * 2));
    out += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(kRate);
    u32(kRate * 2);
    u16(2);
    u16(16);
    out += "data";
    u32(quint32(count * 2));
    out.append(reinterpret_cast<const char *>(samples.data() + from), count * 2);
    return out;
}

struct Played {
    std::vector<std::optional<double>> loudness; // per song, as recorded
    double peakDb = -200;                        // the loudest recorded sample
};

std::optional<Played> play(const QString &baseUrl, const QList<SongModel> &songs, bool normalize,
                           Sound &sound, const QString &folder) {
    auto mpv = std::make_shared<MpvAudioEngine>();
    TestApp app(baseUrl, withoutDeviceChannel({Override::withState<AudioPlayer>(
                             std::shared_ptr<AudioEngine>(mpv))}));
    StateContainer &c = *app.container;
    c.holder<NormalizeVolume>()->set(normalize);
    Subscription keepQueue = c.observe<PlayQueue>();
    CurrentSong *current = c.holder<CurrentSong>();
    c.holder<PlayQueue>()->setQueue(songs);
    c.holder<PlayQueue>()->setRepeat(QueueRepeat::off);

    QElapsedTimer clock;
    std::vector<qint64> starts; // ms into the recording at which each song became current
    Subscription moves = c.listen<CurrentSong>(
        [&](const std::optional<SongModel> *, const std::optional<SongModel> &song) {
            if (song && (starts.empty() || int(starts.size()) < songs.size()))
                starts.push_back(clock.elapsed());
        });

    const QString recording = folder + QStringLiteral("/recording.raw");
    if (!sound.record(recording))
        return std::nullopt;
    clock.start();
    pauseFor(500);
    blockingWait(current->playOrToggle(songs.first()));
    const bool ended = waitFor(
        [&] {
            const std::optional<SongModel> song = c.read<CurrentSong>();
            return int(starts.size()) == songs.size() && song && song->id() == songs.last().id() &&
                   mpv->processingState() == ProcessingPhase::completed;
        },
        kSongs * (kSongSeconds + 10) * 1000);
    const qint64 end = clock.elapsed();
    pauseFor(1000);
    sound.stopRecording();
    if (!ended)
        return std::nullopt;

    const Samples heard = readPcm(recording, 0);
    Played played;
    for (const qint16 sample : heard)
        played.peakDb = std::max(played.peakDb,
                                 20.0 * std::log10(std::max(1, std::abs(int(sample))) / 32768.0));
    for (size_t i = 0; i < starts.size(); ++i) {
        const qint64 fromMs = starts[i] + kMarginMs;
        const qint64 toMs = (i + 1 < starts.size() ? starts[i + 1] : end) - kMarginMs;
        const qsizetype from = qsizetype(fromMs * kRate / 1000);
        const qsizetype to = std::min(qsizetype(heard.size()), qsizetype(toMs * kRate / 1000));
        if (to - from < kRate) {
            played.loudness.push_back(std::nullopt);
            continue;
        }
        played.loudness.push_back(inspectAudio(monoWav(heard, from, to - from)).info.loudness);
    }
    return played;
}

struct Spread {
    double range = 0;
    double deviation = 0;
    double mean = 0;
    int measured = 0;
};

Spread spreadOf(const std::vector<std::optional<double>> &values) {
    std::vector<double> known;
    for (const std::optional<double> &v : values)
        if (v)
            known.push_back(*v);
    Spread s;
    s.measured = int(known.size());
    if (known.empty())
        return s;
    const auto [low, high] = std::minmax_element(known.begin(), known.end());
    s.range = *high - *low;
    for (const double v : known)
        s.mean += v / double(known.size());
    for (const double v : known)
        s.deviation += (v - s.mean) * (v - s.mean) / double(known.size());
    s.deviation = std::sqrt(s.deviation);
    return s;
}

QString level(const std::optional<double> &value) {
    return value ? QString::number(*value, 'f', 1) : QStringLiteral("-");
}

} // namespace

int main(int argc, char **argv) {
    qputenv("OSTREL_AUDIO_OUTPUT", "pulse");
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    quietenCodecLogs();

    Sound sound(kRate);
    if (!sound.start()) {
        std::printf("loudness benchmark: needs pulseaudio and parec (Debian's pulseaudio and "
                    "pulseaudio-utils)\n");
        return 1;
    }
    LocalServer server(LocalServer::Options{
        true, kSongs, {QStringLiteral("--demo-max-seconds"), QString::number(kSongSeconds)}});
    if (!server.start()) {
        std::printf("loudness benchmark: the server did not start: %s\n",
                    qPrintable(server.errorText()));
        return 1;
    }
    const QList<SongModel> songs = demoSongs(server, kSongs);
    if (songs.size() != kSongs) {
        std::printf("loudness benchmark: the catalogue has %lld songs, not %d\n",
                    static_cast<long long>(songs.size()), kSongs);
        return 1;
    }
    QTemporaryDir folder;
    const std::optional<Played> off = play(server.baseUrl(), songs, false, sound, folder.path());
    const std::optional<Played> on = play(server.baseUrl(), songs, true, sound, folder.path());
    if (!off || !on) {
        std::printf("loudness benchmark: the queue did not play through\n");
        return 1;
    }

    std::printf("%d demo songs of at most %d s played through the queue into a recorded null "
                "sink; integrated loudness (LUFS) of each song's part of the recording, target "
                "%.0f LUFS:\n",
                kSongs, kSongSeconds, NormalizeVolume::kTargetLufs);
    std::printf("  %-28s %8s %8s %8s %8s %8s\n", "song", "server", "peak", "gain", "off", "on");
    std::vector<std::optional<double>> measured;
    for (int i = 0; i < kSongs; ++i) {
        const SongModel &song = songs[i];
        measured.push_back(song.loudness());
        const std::optional<double> gain = normalizationGain(
            SourceLoudness{song.loudness().value_or(0), song.peak()},
            song.loudness() ? std::optional<double>(NormalizeVolume::kTargetLufs) : std::nullopt);
        // Padded as text: printf counts the bytes of names in other scripts.
        std::printf("  %s %8s %8s %8s %8s %8s\n",
                    qPrintable(song.songName().left(28).leftJustified(28)),
                    qPrintable(level(song.loudness())), qPrintable(level(song.peak())),
                    qPrintable(level(gain)), qPrintable(level(off->loudness[size_t(i)])),
                    qPrintable(level(on->loudness[size_t(i)])));
    }
    const auto line = [](const char *name, const Spread &s) {
        std::printf("%s: spread %.1f LU (max - min), standard deviation %.2f LU, mean %.1f LUFS, "
                    "%d songs measured\n",
                    name, s.range, s.deviation, s.mean, s.measured);
    };
    line("As the server measured the files", spreadOf(measured));
    line("Played with normalisation off", spreadOf(off->loudness));
    line("Played with normalisation on ", spreadOf(on->loudness));
    std::printf("Loudest recorded sample: %.2f dBFS off, %.2f dBFS on\n", off->peakDb, on->peakDb);
    return 0;
}
