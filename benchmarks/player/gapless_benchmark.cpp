// The silence between songs when the queue moves on by itself, measured on recorded output:
// the program plays the local server's demo songs through its queue into a PulseAudio null
// sink whose monitor is recorded, twice: with the songs joined in mpv (as the program plays)
// and with each song loaded after the end of the one before (as it played before). Each song
// is sought to shortly before its end once it plays, so that 20 boundaries take a minute.
//
// Each song is also decoded on its own (mpv's pcm output), and located in the recording by
// its samples: the silence at a boundary is the count of recorded samples between the last
// sample of the song before that was played and the first sample of the next one, so the
// silence the songs hold themselves (a fade, an encoder's padding) is not counted. A song
// whose end was cut off (the old way loses what the output still held) is counted from where
// it was cut.
//
// Needs `pulseaudio` and `parec` (Debian's pulseaudio and pulseaudio-utils).

#include "core/background_audio/mpv_audio_engine.h"
#include "core/state/blocking_wait.h"
#include "core/state/detached_task.h"
#include "features/player/viewmodel/audio_player_viewmodel.h"
#include "features/player/viewmodel/normalize_volume.h"
#include "features/player/viewmodel/play_queue_viewmodel.h"
#include "features/player/viewmodel/player_viewmodel.h"
#include "player_test_support.h"
#include "recorded_output.h"
#include "support/local_server.h"
#include "support/test_container.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <mpv/client.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

using namespace ostrel;
using namespace ostrel::testing;
using namespace ostrel::benchmarks;
using namespace std::chrono_literals;

namespace {

constexpr int kBoundaries = 20;
constexpr int kRate = 22050; // the demo songs' rate: the sink takes them as they are
// A sample at or below this (about -60 dBFS) counts as silence.
constexpr int kSilence = 32;
// How close a recorded sample must be to the decoded one to be the same sample.
constexpr int kSameSample = 8;
constexpr int kChunk = 1024;
// How much of each song is played from its start, and before its end.
constexpr MediaDuration kHead = 700ms;
constexpr MediaDuration kTail = 2500ms;

// The song as mpv decodes it, 16-bit mono at the song's rate.
Samples decode(const QString &url, const QString &folder) {
    const QString path = folder + QStringLiteral("/decoded.pcm");
    QFile::remove(path);
    mpv_handle *mpv = mpv_create();
    const QByteArray file = path.toUtf8();
    for (const auto &[name, value] :
         std::vector<std::pair<const char *, const char *>>{{"config", "no"},
                                                            {"vid", "no"},
                                                            {"ao", "pcm"},
                                                            {"ao-pcm-waveheader", "no"},
                                                            {"ao-pcm-file", file.constData()},
                                                            {"audio-format", "s16"},
                                                            {"audio-channels", "mono"},
                                                            {"audio-samplerate", "22050"}})
        mpv_set_option_string(mpv, name, value);
    mpv_initialize(mpv);
    const QByteArray address = url.toUtf8();
    const char *load[] = {"loadfile", address.constData(), "replace", nullptr};
    mpv_command(mpv, load);
    while (true) {
        const mpv_event *event = mpv_wait_event(mpv, 30);
        if (event->event_id == MPV_EVENT_END_FILE || event->event_id == MPV_EVENT_NONE)
            break;
    }
    mpv_terminate_destroy(mpv);
    return readPcm(path, 0);
}

qsizetype firstSound(const Samples &s) {
    for (size_t i = 0; i < s.size(); ++i)
        if (std::abs(int(s[i])) > kSilence)
            return qsizetype(i);
    return -1;
}

qsizetype lastSound(const Samples &s) {
    for (size_t i = s.size(); i-- > 0;)
        if (std::abs(int(s[i])) > kSilence)
            return qsizetype(i);
    return -1;
}

// Where `chunk` of `song` (kChunk samples from `from`) lies in the recording, searched from
// `begin` to `end`; the position of the chunk's first sample.
std::optional<qsizetype> locate(const Samples &recording, const Samples &song, qsizetype from,
                                qsizetype begin, qsizetype end) {
    begin = std::max<qsizetype>(0, begin);
    end = std::min<qsizetype>(qsizetype(recording.size()) - kChunk, end);
    const qint64 budget = qint64(kChunk) * 2;
    for (qsizetype at = begin; at < end; ++at) {
        qint64 difference = 0;
        qsizetype i = 0;
        for (; i < kChunk && difference <= budget; ++i)
            difference += std::abs(int(recording[size_t(at + i)]) - int(song[size_t(from + i)]));
        if (i == kChunk && difference <= budget)
            return at;
    }
    return std::nullopt;
}

struct Boundary {
    // Recorded samples between the last played sample of the song before and the first
    // sample of the next one: silence beyond the songs' own; below zero, the next song's
    // start was cut off.
    qsizetype between = 0;
    qsizetype endLost = 0; // of the song before
    // Where the next song's first sample lies against the end of the one before.
    qsizetype offset = 0;

    double silenceMs() const { return double(std::max<qsizetype>(between, 0)) * 1000.0 / kRate; }
    double lostMs() const {
        return double(endLost + std::max<qsizetype>(-between, 0)) * 1000.0 / kRate;
    }
    double offsetMs() const { return double(std::abs(offset)) * 1000.0 / kRate; }
};

// The boundary between songs a and b, the recording searched from `cursor` on. Moves the
// cursor to b's start.
std::optional<Boundary> measure(const Samples &recording, const Samples &a, const Samples &b,
                                qsizetype &cursor) {
    const qsizetype aEnd = lastSound(a);
    const qsizetype bStart = firstSound(b);
    if (aEnd < kRate || bStart < 0 || bStart + kChunk > qsizetype(b.size()))
        return std::nullopt;
    // A piece of a's sound well before its end, which was surely played.
    const qsizetype aFrom = aEnd - kRate / 2;
    const std::optional<qsizetype> aAt =
        locate(recording, a, aFrom, cursor, cursor + qsizetype(kRate) * 30);
    if (!aAt)
        return std::nullopt;
    const qsizetype aZero = *aAt - aFrom; // where a's first sample would be
    // Played on from there until the recording leaves a while a still sounds.
    qsizetype played = aFrom;
    while (played < qsizetype(a.size()) && aZero + played < qsizetype(recording.size())) {
        const int expected = a[size_t(played)];
        const int got = recording[size_t(aZero + played)];
        if (std::abs(expected - got) > kSameSample && std::abs(expected) > kSilence)
            break;
        ++played;
    }
    const std::optional<qsizetype> bAt =
        locate(recording, b, bStart, aZero + played - kRate / 10, aZero + played + kRate * 10);
    if (!bAt)
        return std::nullopt;
    const qsizetype bZero = *bAt - bStart;
    cursor = bZero;
    return Boundary{bZero - (aZero + played), qsizetype(a.size()) - played,
                    bZero - (aZero + qsizetype(a.size()))};
}

double percentile(QList<double> values, double p) {
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    // Nearest rank.
    const qsizetype rank = qsizetype(std::ceil(p * double(values.size())));
    return values[std::clamp<qsizetype>(rank - 1, 0, values.size() - 1)];
}

struct Run {
    QList<Boundary> boundaries;
    int unmatched = 0;
    int joined = 0;
};

// Plays the songs through the queue once, recording what is heard.
std::optional<Run> play(const QString &baseUrl, const QList<SongModel> &songs,
                        const std::vector<Samples> &decoded, MpvAudioEngine::Joining joining,
                        Sound &sound, const QString &folder) {
    auto mpv = std::make_shared<MpvAudioEngine>(MpvAudioEngine::kNetworkTimeout, joining);
    TestApp app(baseUrl, withoutDeviceChannel({Override::withState<AudioPlayer>(
                             std::shared_ptr<AudioEngine>(mpv))}));
    StateContainer &c = *app.container;
    // The songs are found in the recording by their decoded samples, which a gain would change.
    c.holder<NormalizeVolume>()->set(false);
    Subscription keepQueue = c.observe<PlayQueue>();
    CurrentSong *current = c.holder<CurrentSong>();
    // Twenty songs (a page of the catalogue) with repeat all: the twentieth boundary is the
    // wrap to the first song.
    c.holder<PlayQueue>()->setQueue(songs);
    c.holder<PlayQueue>()->setRepeat(QueueRepeat::all);
    int changes = 0;
    Subscription moves = c.listen<CurrentSong>(
        [&](const std::optional<SongModel> *before, const std::optional<SongModel> &after) {
            if (before && *before && after && (*before)->id() != after->id())
                ++changes;
        });

    // Once a song has played its start, it moves to shortly before its end.
    QString sought;
    Subscription positions = mpv->subscribePosition([&](const MediaDuration &position) {
        const std::optional<SongModel> song = c.read<CurrentSong>();
        if (!song || song->id() == sought || position < kHead ||
            !mpv->state().isPlayingAndReady() || !mpv->duration())
            return;
        sought = song->id();
        startDetached(current->seek(*mpv->duration() - kTail), "Seeking near the end");
    });

    const QString recording = folder + QStringLiteral("/recording.raw");
    if (!sound.record(recording))
        return std::nullopt;
    pauseFor(500);
    blockingWait(current->playOrToggle(songs.first()));
    const bool ended =
        waitFor([&] { return changes == kBoundaries && mpv->state().isPlayingAndReady(); },
                kBoundaries * 20000);
    pauseFor(1500);
    sound.stopRecording();
    if (!ended)
        return std::nullopt;

    Run run;
    run.joined = mpv->joinedSources();
    const Samples heard = readPcm(recording, 0);
    qsizetype cursor = 0;
    for (int i = 0; i < kBoundaries; ++i) {
        const std::optional<Boundary> boundary =
            measure(heard, decoded[size_t(i) % decoded.size()],
                    decoded[size_t(i + 1) % decoded.size()], cursor);
        if (boundary)
            run.boundaries << *boundary;
        else
            ++run.unmatched;
    }
    return run;
}

void report(const char *name, const Run &run) {
    QList<double> silences;
    QList<double> lost;
    QList<double> offsets;
    QStringList each;
    for (const Boundary &b : run.boundaries) {
        silences << b.silenceMs();
        lost << b.lostMs();
        offsets << b.offsetMs();
        each << QStringLiteral("%1/%2").arg(b.silenceMs(), 0, 'f', 2).arg(b.lostMs(), 0, 'f', 1);
    }
    const auto figures = [](const QList<double> &values) {
        return QStringLiteral("p50 %1, p99 %2, max %3")
            .arg(percentile(values, 0.5), 0, 'f', 2)
            .arg(percentile(values, 0.99), 0, 'f', 2)
            .arg(percentile(values, 1.0), 0, 'f', 2);
    };
    std::printf("%s, %lld boundaries found in the recording (%d not), %d songs taken up as mpv "
                "played on into them:\n",
                name, static_cast<long long>(run.boundaries.size()), run.unmatched, run.joined);
    std::printf("  silence beyond the songs' own (ms): %s\n", qPrintable(figures(silences)));
    std::printf("  sound lost at the boundary (ms): %s\n", qPrintable(figures(lost)));
    std::printf("  next song's first sample away from the end of the song before (ms): %s\n",
                qPrintable(figures(offsets)));
    std::printf("  each boundary, silence/lost (ms): %s\n", qPrintable(each.join(u' ')));
}

} // namespace

int main(int argc, char **argv) {
    qputenv("OSTREL_AUDIO_OUTPUT", "pulse");
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");

    Sound sound(kRate);
    if (!sound.start()) {
        std::printf("gapless benchmark: needs pulseaudio and parec (Debian's pulseaudio and "
                    "pulseaudio-utils)\n");
        return 1;
    }
    LocalServer server(LocalServer::Options{true, kBoundaries, {}});
    if (!server.start()) {
        std::printf("gapless benchmark: the server did not start: %s\n",
                    qPrintable(server.errorText()));
        return 1;
    }
    const QList<SongModel> songs = demoSongs(server, kBoundaries);
    if (songs.size() != kBoundaries) {
        std::printf("gapless benchmark: the catalogue has %lld songs, not %d\n",
                    static_cast<long long>(songs.size()), kBoundaries);
        return 1;
    }
    QTemporaryDir folder;
    std::vector<Samples> decoded;
    for (const SongModel &song : songs) {
        decoded.push_back(decode(song.songUrl(), folder.path()));
        if (decoded.back().empty()) {
            std::printf("gapless benchmark: could not decode %s\n", qPrintable(song.songUrl()));
            return 1;
        }
    }

    const std::optional<Run> before = play(server.baseUrl(), songs, decoded,
                                           MpvAudioEngine::Joining::afterEnd, sound, folder.path());
    const std::optional<Run> after = play(server.baseUrl(), songs, decoded,
                                          MpvAudioEngine::Joining::gapless, sound, folder.path());
    if (!before || !after) {
        std::printf("gapless benchmark: the queue did not play through\n");
        return 1;
    }
    std::printf("%d transitions between the local server's demo songs, recorded from a "
                "PulseAudio null sink at %d Hz (percentiles by nearest rank: p99 of 20 is the "
                "largest)\n",
                kBoundaries, kRate);
    report("before (each song loaded after the end of the one before)", *before);
    report("after (joined in mpv)", *after);
    return 0;
}
