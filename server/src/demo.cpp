/*
 * Builds a catalogue of synthetic songs and stores it: each song gets generated audio, a waveform,
 * a drawn cover and a database record. seedDemoCatalogue runs makeSong for the indexes in
 * parallel; a call composes samples, derives the waveform from them, draws that waveform into the
 * cover, encodes both and writes them to the media folder. Each call owns a random generator
 * seeded from its index, so workers share only the read-only sine table. The database is touched
 * after all workers have finished, on the calling thread, because Database may be used only from
 * the thread that opened it.
 */
#include "demo.h"

#include "audio.h"
#include "database.h"
#include "demoencode.h"
#include "images.h"
#include "validation.h"

#include <QColor>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentMap>

#include <array>
#include <cmath>
#include <numbers>
#include <random>

namespace ostrel {

namespace {

// Turns times in seconds into sample indexes throughout the synthesis and is also passed to both
// encoders; if the two uses differed, songs would play at the wrong pitch and length.
constexpr int kSampleRate = 22050;
constexpr int kBitRate = 40000;
constexpr int kCoverSide = 400;

const char *const kArtists[] = {
    "Velvet Harbor", "Mira Solenne",      "Nordlicht Kollektiv", "Juniper & Ash",
    "Océane Marlow", "Kaito Amesawa",     "Static Orchards",     "Lumen Drift",
    "Ruby Calloway", "Los Faros Lentos",  "Tessellate",          "Ansel Wren",
    "Haruka Minamo", "Cobalt Parade",     "Sól og Sandur",       "Northbound Owls",
    "Zofia Wrzos",   "The Quiet Engines",
};

const char *const kTitles[] = {
    "Night Drive",       "Café Lumière",       "Über den Wolken",
    "夜の散歩",          "Paper Lanterns",     "Saltwater Letters",
    "Glasshouse",        "Neon Rain",          "Slow Orbit",
    "Copper Sky",        "Midnight Ferry",     "Bloom Theory",
    "Tide Tables",       "Quiet Machines",     "Golden Hour Radio",
    "Ωmega Bloom",       "Fjällvind",          "Sunday Static",
    "Cardboard Castles", "Lighthouse Keeper",  "Velvet Underpass",
    "Morning Ritual",    "Distant Satellites", "Hollow Pines",
    "Ember & Frost",     "City of Kites",      "Polaroid Summer",
    "Marble Stairs",     "Electric Meadow",    "After the Rain",
    "Señales",           "Drifting North",     "Small Hours",
    "Honeycomb",         "Low Tide Lullaby",   "Winter Arcade",
    "Second Sunrise",    "Wild Strawberries",  "Radio Silence",
    "Open Windows",      "Blue Cartography",   "Kaleidoscope Heart",
    "Harbor Lights",     "Clockwork Garden",   "Starlit Platform",
    "Dust & Diamonds",   "Echo Valley",        "Mountain Letters",
};

// One sine cycle sampled into a table, so that each harmonic of each note costs a lookup instead
// of a call to std::sin. The table size must stay a power of two, since at() wraps the index with
// a bit mask.
struct Synth {
    static constexpr int kTable = 4096;
    std::array<float, kTable> sine{};
    Synth() {
        for (int i = 0; i < kTable; ++i)
            sine[size_t(i)] = float(std::sin(2 * std::numbers::pi * i / kTable));
    }
    float at(double phase) const // phase in cycles
    {
        // Subtracting the floor keeps only the position within a cycle, for negative phases too:
        // 1.25 becomes 0.25 and reads entry 1024, the crest. If rounding yields exactly 1, the
        // mask wraps index 4096 to 0.
        const double f = phase - std::floor(phase);
        return sine[size_t(f * kTable) & (kTable - 1)];
    }
};

// The table is built on first use. Initialisation of a local static is synchronised by the
// language, so workers that arrive together still get one finished table.
const Synth &synth() {
    static const Synth s;
    return s;
}

// Equal temperament around note 69 at 440 Hz: twelve steps double the frequency, so 57 gives 220
// Hz.
double midiToHz(double note) {
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}

enum class Style { Ambient, Pop, Chip, LoFi };

// Adds one note: a few harmonics under an attack-decay envelope.
void addTone(std::vector<float> &out, double start, double length, double hz, float gain,
             const std::array<float, 4> &harmonics, double decay) {
    const Synth &s = synth();
    const size_t first = size_t(start * kSampleRate);
    // Clips the note to the buffer. A start past the end makes the subtraction zero rather than
    // letting the unsigned value wrap.
    const size_t count =
        std::min(size_t(length * kSampleRate), out.size() - std::min(out.size(), first));
    const double attack = 0.01 * kSampleRate;
    const double releaseSamples = 0.02 * kSampleRate;
    // Multiplying by this once per sample equals exp(-decay * t) after t seconds without an exp
    // call each time; a decay of 3 leaves about 5% after one second.
    const double fall = std::exp(-decay / kSampleRate);
    const double step = hz / kSampleRate;
    double env = 1;
    double phase = 0;
    for (size_t i = 0; i < count; ++i) {
        double shaped = env;
        if (double(i) < attack)
            shaped *= double(i) / attack;
        // Ramps down over the last 20 ms. It counts from the clipped length, so a note cut off by
        // the end of the song also ends without a click.
        const double release = double(count - i) / releaseSamples;
        if (release < 1)
            shaped *= release;
        float v = 0;
        for (size_t h = 0; h < harmonics.size(); ++h) {
            if (harmonics[h] != 0)
                v += harmonics[h] * s.at(phase * double(h + 1));
        }
        out[first + i] += gain * float(shaped) * v;
        env *= fall;
        phase += step;
    }
}

// Adds a decaying burst of noise for the percussion. It draws one number per sample written from
// the song's generator, so changing a burst's length or count also changes the random choices made
// after it, such as later phrases and the cover.
void addNoise(std::vector<float> &out, double start, double length, float gain, double decay,
              std::mt19937 &rng, bool bright) {
    std::uniform_real_distribution<float> noise(-1, 1);
    const size_t first = size_t(start * kSampleRate);
    const size_t count = size_t(length * kSampleRate);
    float previous = 0;
    for (size_t i = 0; i < count && first + i < out.size(); ++i) {
        const float n = noise(rng);
        const float v = bright ? n - previous : n; // a difference brightens the hiss
        previous = n;
        out[first + i] += gain * float(std::exp(-double(i) / kSampleRate * decay)) * v;
    }
}

void addKick(std::vector<float> &out, double start) {
    const size_t first = size_t(start * kSampleRate);
    double phase = 0;
    for (size_t i = 0; i < size_t(0.25 * kSampleRate) && first + i < out.size(); ++i) {
        const double t = double(i) / kSampleRate;
        // The pitch drops from 140 Hz towards 50 Hz. Because the frequency changes, phase is
        // accumulated sample by sample; computing it as frequency times time would bend the sweep.
        phase += (50 + 90 * std::exp(-t * 30)) / kSampleRate;
        out[first + i] += 0.55f * float(std::exp(-t * 14)) * synth().at(phase);
    }
}

// Songs from different sources reach a listener at different levels: a loud master, a quiet
// old recording. The demo songs are mastered to one peak, then set down by up to 10 dB, in
// an order that mixes quiet and loud ones through the list. Taken from the index, not from
// the song's random generator, so every other property of a song stays what it was.
double sourceLevelDb(int index) {
    constexpr int kSteps = 11;
    // Since 4 and 11 share no factor, eleven consecutive songs take each level from 0 to -10 dB
    // once: 0, -4, -8, -1, -5 and so on.
    return -double((index * 4) % kSteps);
}

// Layers every part additively into one mono buffer, bar by bar, and only then fades, limits and
// scales the sum. The parts may therefore exceed 1 while mixing; the final peak depends on levelDb
// alone unless the song is silent.
std::vector<float> composeSong(std::mt19937 &rng, double seconds, Style style, double levelDb) {
    std::vector<float> out(size_t(seconds * kSampleRate), 0.0f);
    std::uniform_int_distribution<int> bpmDist(72, 136);
    const double beat = 60.0 / bpmDist(rng);
    const bool minor = rng() % 2;
    // Five-note scale as semitone offsets from the root. The progression below uses the same unit,
    // one chord offset per bar, repeating every four bars.
    const std::array<int, 5> scale =
        minor ? std::array<int, 5>{0, 3, 5, 7, 10} : std::array<int, 5>{0, 2, 4, 7, 9};
    const std::array<int, 4> progression =
        minor ? std::array<int, 4>{0, 8, 3, 10} : std::array<int, 4>{0, 7, 9, 5};
    const int root = 55 + int(rng() % 9);

    std::array<float, 4> lead = {1.0f, 0.35f, 0.15f, 0.05f};
    double leadDecay = 3.0;
    if (style == Style::Chip)
        lead = {1.0f, 0.0f, 0.33f, 0.0f};
    if (style == Style::Ambient)
        leadDecay = 1.2;
    if (style == Style::LoFi)
        lead = {1.0f, 0.2f, 0.0f, 0.0f};

    const double bar = beat * 4;
    // Rounded up so that a partial last bar is filled too; the add functions drop whatever runs
    // past the buffer.
    const int bars = int(std::ceil(seconds / bar));
    std::vector<std::pair<int, int>> phrase; // (scale step, length in eighths), regenerated
    for (int b = 0; b < bars; ++b) {
        const double barStart = b * bar;
        const int chord = progression[size_t(b % 4)];
        // A new phrase every eight bars. It holds at least 16 eighths, two bars, and up to 18,
        // because the last note may have any length from 1 to 3.
        if (b % 8 == 0) {
            phrase.clear();
            int step = int(rng() % 5);
            for (int e = 0; e < 16;) {
                const int length = 1 + int(rng() % 3);
                // A random walk of at most two scale steps per note, kept within ten steps, which
                // is two octaves of the five-note scale.
                step = std::clamp(step + int(rng() % 5) - 2, 0, 9);
                // A step of -1 marks a rest, about one note in five. The walk keeps its own
                // position, so the melody resumes near where it paused.
                phrase.emplace_back(rng() % 5 == 0 ? -1 : step, length);
                e += length;
            }
        }
        // Bass and chord bed follow the progression.
        addTone(out, barStart, bar, midiToHz(root - 24 + chord), 0.22f, {1.0f, 0.4f, 0.1f, 0.0f},
                style == Style::Ambient ? 0.3 : 1.5);
        if (style == Style::Ambient || style == Style::LoFi) {
            // A triad on the chord's root: the third is 3 semitones in minor and 4 in major, the
            // fifth is 7.
            for (const int interval : {0, minor ? 3 : 4, 7})
                addTone(out, barStart, bar, midiToHz(root - 12 + chord + interval), 0.07f,
                        {1.0f, 0.1f, 0.0f, 0.0f}, 0.25);
        }
        // Melody over the second half of each eight-bar phrase pair.
        if (b % 2 == 0) {
            // The phrase starts on even bars and is about two bars long, so it runs on through the
            // odd bar that follows. One phrase is thus heard four times before it is replaced.
            double t = barStart;
            for (const auto &[step, length] : phrase) {
                const double duration = length * beat / 2;
                if (step >= 0 && t < seconds) {
                    const int octave = step / 5;
                    // Step 7 in minor is octave 1, scale entry 2, hence root + 5 + 12. The note is
                    // then held 10% longer than its slot, so that it overlaps the next one
                    // slightly.
                    const int note = root + scale[size_t(step % 5)] + 12 * octave;
                    addTone(out, t, duration * 1.1, midiToHz(note), 0.2f, lead, leadDecay);
                }
                t += duration;
            }
        }
        if (style == Style::Pop || style == Style::Chip || style == Style::LoFi) {
            for (int q = 0; q < 4; ++q) {
                const double t = barStart + q * beat;
                // Kick on the first and third beats, a noise burst on the other two except in
                // LoFi, and a short bright hiss halfway between beats.
                if (q % 2 == 0)
                    addKick(out, t);
                else if (style != Style::LoFi)
                    addNoise(out, t, 0.15, 0.18f, 25, rng, false);
                addNoise(out, t + beat / 2, 0.05, 0.06f, 60, rng, true);
            }
        }
    }

    // Fades, then a gentle limiter and normalisation.
    const double fade = std::min(1.5, seconds / 6);
    float peak = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / kSampleRate;
        const double gain = std::min({1.0, t / fade, (seconds - t) / fade});
        // tanh squeezes the summed layers into -1 to 1 smoothly where plain clipping would distort
        // harshly. The fade is applied before it, so the quiet ends pass almost unchanged.
        out[i] = std::tanh(out[i] * float(std::max(0.0, gain)));
        peak = std::max(peak, std::fabs(out[i]));
    }
    // Skips silent or empty audio, which would divide by zero. Otherwise the peak lands at 0.85
    // lowered by levelDb: -4 dB gives about 0.54.
    if (peak > 0) {
        const float scale = 0.85f / peak * float(std::pow(10.0, levelDb / 20.0));
        for (float &v : out)
            v *= scale;
    }
    return out;
}

// Reduces the samples to one absolute peak per 256, the last block possibly shorter: 60 seconds
// become 5168 values. Empty input gives an empty result.
std::vector<float> blockPeaks(const std::vector<float> &samples) {
    std::vector<float> peaks;
    constexpr size_t kBlock = 256;
    for (size_t i = 0; i < samples.size(); i += kBlock) {
        float p = 0;
        for (size_t j = i; j < std::min(samples.size(), i + kBlock); ++j)
            p = std::max(p, std::fabs(samples[j]));
        peaks.push_back(p);
    }
    return peaks;
}

QImage drawCover(std::mt19937 &rng, const QColor &base, const std::vector<double> &waveform) {
    QImage image(kCoverSide, kCoverSide, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient background(0, 0, kCoverSide, kCoverSide);
    background.setColorAt(0, base.lighter(125));
    background.setColorAt(1, base.darker(260));
    p.fillRect(image.rect(), background);

    std::uniform_real_distribution<double> unit(0, 1);
    // Shifts the hue by 0.45 to 0.65 of the colour circle, roughly to the opposite side, and wraps
    // it: 0.8 plus 0.5 becomes 0.3.
    const QColor accent =
        QColor::fromHsvF(std::fmod(base.hsvHueF() + 0.45 + unit(rng) * 0.2, 1.0), 0.55, 0.95);
    switch (rng() % 3) {
    case 0: // soft circles
        for (int i = 0; i < 7; ++i) {
            const QPointF c(unit(rng) * kCoverSide, unit(rng) * kCoverSide);
            const double r = 30 + unit(rng) * 140;
            QRadialGradient glow(c, r);
            QColor inner = i % 2 ? accent : base.lighter(170);
            inner.setAlphaF(0.55f);
            // The outer stop is the same colour at zero alpha, so the glow fades out without
            // drifting towards another colour.
            QColor outer = inner;
            outer.setAlphaF(0);
            glow.setColorAt(0, inner);
            glow.setColorAt(1, outer);
            p.setPen(Qt::NoPen);
            p.setBrush(glow);
            p.drawEllipse(c, r, r);
        }
        break;
    case 1: { // rings
        const QPointF c(kCoverSide * (0.3 + 0.4 * unit(rng)), kCoverSide * (0.3 + 0.4 * unit(rng)));
        for (int i = 1; i <= 9; ++i) {
            QColor ring = i % 2 ? accent : QColor(255, 255, 255);
            ring.setAlphaF(0.12f + 0.05f * float(i % 3));
            p.setPen(QPen(ring, 3 + i % 4));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(c, i * 24.0, i * 24.0);
        }
        break;
    }
    default: { // diagonal bands
        p.setPen(Qt::NoPen);
        // Each band moves right by the full cover width on its way down, so the ones starting left
        // of the image are needed to fill the lower left corner.
        for (int i = -4; i < 8; ++i) {
            QColor band = i % 2 ? accent : base.lighter(150);
            band.setAlphaF(0.18f);
            QPainterPath path;
            const double x = i * 70.0 + unit(rng) * 20;
            path.moveTo(x, 0);
            path.lineTo(x + 40, 0);
            path.lineTo(x + 40 + kCoverSide, kCoverSide);
            path.lineTo(x + kCoverSide, kCoverSide);
            p.fillPath(path, band);
        }
    }
    }

    // The song's own waveform as bars along the bottom.
    QColor bars(255, 255, 255);
    bars.setAlphaF(0.8f);
    p.setPen(Qt::NoPen);
    p.setBrush(bars);
    // The bars share the width left by 20-pixel margins; 100 values get 3.6 pixels each, of which
    // 2.1 are drawn. The lower bound of 1 avoids dividing by zero for an empty waveform.
    const double barWidth = double(kCoverSide - 40) / double(std::max<size_t>(1, waveform.size()));
    for (size_t i = 0; i < waveform.size(); ++i) {
        const double h = 4 + waveform[i] * 70;
        p.drawRoundedRect(QRectF(20 + double(i) * barWidth, kCoverSide - 30 - h,
                                 std::max(1.0, barWidth - 1.5), h),
                          1, 1);
    }
    // Painting has to end before the image is handed to the caller, as a painter must not stay
    // active on an image that is being returned.
    p.end();
    return image;
}

struct DemoSong {
    SongRecord record;
    // Becomes true only once both the audio and the cover have been written.
    bool ok = false;
};

// QSaveFile writes to a temporary file and renames it on commit. A failed open or short write
// skips the commit, so no partial file appears under the final name.
bool writeFile(const QString &path, const QByteArray &bytes) {
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// Runs on a worker thread, so it must not use the database; it writes the files and returns the
// record for the caller to store. Random draws happen in a fixed sequence of length, music, cover
// and texts, so an added draw alters everything after it.
DemoSong makeSong(int index, int total, const DemoOptions &options, const QString &mediaDir,
                  qint64 nowMs, qint64 todayStartMs) {
    std::mt19937 rng(0x05743e1u + 7919u * unsigned(index));
    std::uniform_real_distribution<double> unit(0, 1);

    // Mostly one to two minutes, some short sketches, some long pieces.
    double seconds;
    // Of every eight songs, one lasts 4 to 15 seconds, one 120 to 210, and the other six 25 to 85.
    const int kind = index % 8;
    if (kind == 3)
        seconds = 4 + unit(rng) * 11;
    else if (kind == 6)
        seconds = 120 + unit(rng) * 90;
    else
        seconds = 25 + unit(rng) * 60;
    // Zero or less means no cap. The length is drawn before capping, so the cap does not change
    // which style the next draw picks.
    if (options.maxSeconds > 0)
        seconds = std::min(seconds, double(options.maxSeconds));

    // The modulus must match the number of Style values, or a new style would never be chosen.
    const auto style = static_cast<Style>(rng() % 4);
    const std::vector<float> samples = composeSong(rng, seconds, style, sourceLevelDb(index));
    const std::vector<double> waveform = waveformPeaks(blockPeaks(samples));

    QByteArray audio = encodeMp3(samples, kSampleRate, kBitRate);
    QString audioExtension = QStringLiteral("mp3");
    // An empty result means there is no MP3, so the song is stored as WAV; the extension has to
    // change with it because the file name and songPath are built from it.
    if (audio.isEmpty()) {
        audio = encodeWav(samples, kSampleRate);
        audioExtension = QStringLiteral("wav");
    }

    const QColor colour =
        QColor::fromHsvF(unit(rng), 0.45 + unit(rng) * 0.4, 0.55 + unit(rng) * 0.35);
    const EncodedImage cover = encodeImage(drawCover(rng, colour, waveform));

    DemoSong song;
    SongRecord &r = song.record;
    r.id = newEntityId();
    const QString audioName = newEntityId() + u'.' + audioExtension;
    const QString coverName = newEntityId() + u'.' + cover.extension;
    r.songPath = QStringLiteral("/media/") + audioName;
    r.thumbnailPath = QStringLiteral("/media/") + coverName;
    constexpr int titleCount = int(std::size(kTitles));
    r.songName = QString::fromUtf8(kTitles[index % titleCount]);
    // Past the 48 titles the list starts over with a number: index 48 becomes "Night Drive
    // (Reprise 2)".
    if (index >= titleCount)
        r.songName += QStringLiteral(" (Reprise %1)").arg(index / titleCount + 1);
    // Steps of 7 through 18 artists, plus 0 to 2, keep neighbouring songs from sharing an artist:
    // index 0 picks from 0 to 2, index 1 from 7 to 9.
    r.artist = QString::fromUtf8(kArtists[(index * 7 + int(rng() % 3)) % int(std::size(kArtists))]);
    // QColor::name() gives "#rrggbb"; the record holds the digits without the hash.
    r.hexCode = colour.name().mid(1).toLower();
    r.waveformJson = waveformJson(waveform);
    // Measured on the encoded file, as uploads are: that is what players play.
    const AudioCheck played = inspectAudio(audio);
    r.loudness = played.info.loudness;
    r.peak = played.info.peak;

    // The newest few are from today, spaced so they stay within today's date.
    const int today = std::max(1, std::min(6, total / 8));
    if (index < today) {
        // With 40 songs, five are from today. At 01:00 the span is one hour, divided by six, so
        // they lie 10 minutes apart from 00:50 back to 00:10; from 02:00 on the 20-minute limit
        // applies. The lower bound keeps the step at 1 ms or more just after midnight, so the
        // times stay distinct.
        const qint64 span = std::max<qint64>(today + 1, nowMs - todayStartMs);
        r.createdAtMs = nowMs - (index + 1) * std::min<qint64>(20 * 60 * 1000, span / (today + 1));
    } else {
        // Older songs go back about one day per index, with up to two extra days and some hours of
        // jitter, so dates follow the index only roughly.
        const qint64 daysAgo = 1 + index + qint64(rng() % 3);
        r.createdAtMs = nowMs - daysAgo * 86'400'000 - qint64(unit(rng) * 80'000'000);
    }
    song.ok = writeFile(mediaDir + u'/' + audioName, audio) &&
              writeFile(mediaDir + u'/' + coverName, cover.bytes);
    return song;
}

} // namespace

// Returns false and fills error, which must not be null, when a file or the database write fails.
// Records are stored only after every song's files are written, so no stored record points to a
// file that failed.
bool seedDemoCatalogue(Database &db, const QString &mediaDir, const DemoOptions &options,
                       QString *error) {
    QElapsedTimer timer;
    timer.start();
    // The clock is read once for the whole run, so that all songs are dated against the same
    // moment and the same local midnight.
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    const qint64 todayStartMs = QDateTime(QDate::currentDate(), QTime(0, 0)).toMSecsSinceEpoch();

    QList<int> indices;
    for (int i = 0; i < options.songs; ++i)
        indices.append(i);
    // Blocks until every song is done, which is why the lambda can capture locals by reference.
    // Results come back in index order, whichever worker finishes first.
    const QList<DemoSong> songs = QtConcurrent::blockingMapped(indices, [&](int index) {
        return makeSong(index, options.songs, options, mediaDir, nowMs, todayStartMs);
    });

    std::vector<SongRecord> records;
    for (const DemoSong &s : songs) {
        if (!s.ok) {
            *error = QStringLiteral("Cannot write the demo catalogue's media files to %1.")
                         .arg(mediaDir);
            return false;
        }
        records.push_back(s.record);
    }
    if (!db.insertSongs(records)) {
        *error = QStringLiteral("Cannot store the demo catalogue: %1").arg(db.lastError());
        return false;
    }
    qInfo("Seeded %d demo songs in %lld ms.", options.songs,
          static_cast<long long>(timer.elapsed()));
    return true;
}

} // namespace ostrel
