// Reading and writing one page of 20 songs as the list endpoint sends them:
// JSON text to SongPage (decode + fromMap), and SongModel::toMap to JSON text
// (what the recently played store and device messages write).
// Usage: bench_song_page [rounds]
#include "features/songs/model/song_page.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace ostrel;

namespace {

// A list body like the server's: 20 songs with a 100-point waveform each.
QByteArray pageBody() {
    // Built once and parsed again in every round, so all rounds read identical text.
    QJsonArray items;
    for (int i = 0; i < 20; ++i) {
        QJsonArray waveform;
        // Song 0 runs 0.00, 0.11, 0.22 and so on, wrapping at 1. Most values need two decimals,
        // which adds to the length of the text.
        for (int p = 0; p < 100; ++p)
            waveform.append(double((i * 37 + p * 11) % 100) / 100.0);
        items.append(QJsonObject{
            {"id", QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0'))},
            {"song_url", QStringLiteral("/media/%1.mp3").arg(i, 32, 16, QLatin1Char('0'))},
            {"thumbnail_url", QStringLiteral("/media/%1.png").arg(i, 32, 16, QLatin1Char('0'))},
            {"artist", QStringLiteral("Artist number %1").arg(i)},
            {"song_name", QStringLiteral("A song with a longer name %1").arg(i)},
            {"hex_code", "1db954"},
            {"created_at", "2024-05-01T10:00:00.123Z"},
            {"waveform", waveform},
            {"is_favorite", i % 3 == 0},
        });
    }
    return QJsonDocument(QJsonObject{{"items", items}, {"next_cursor", "opaque-cursor"}})
        .toJson(QJsonDocument::Compact);
}

// Works on a copy, so the caller's samples keep their order. An even count gives the upper of the
// two middle values: 1, 2, 3, 4 gives 3. The input must not be empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    // At least one round, because median() and min_element() below both need a sample. An argument
    // that is not a number counts as 0 and so gives one round.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;
    const QByteArray body = pageBody();

    std::vector<double> readUs, writeUs;
    qsizetype written = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        // The text is parsed inside the timed span, so the figure covers both the JSON decoding
        // and the building of the songs.
        const SongPage page = SongPage::fromMap(QJsonDocument::fromJson(body).object());
        readUs.push_back(timer.nsecsElapsed() / 1e3);

        // Restarted so that writing is timed apart from reading. Each song becomes a JSON text of
        // its own, and the sizes are added up without the array or the cursor around them.
        timer.restart();
        qsizetype bytes = 0;
        for (const SongModel &song : page.items)
            bytes += song.toMap().toJson().size();
        writeUs.push_back(timer.nsecsElapsed() / 1e3);
        // The songs are the same in every round, so the last total stands for all of them.
        written = bytes;
    }
    printf("page of 20 songs, %lld bytes of JSON, 100-point waveforms, %d rounds\n",
           static_cast<long long>(body.size()), rounds);
    printf("read  (JSON text -> SongPage):      median %.1f us, min %.1f us\n", median(readUs),
           *std::min_element(readUs.begin(), readUs.end()));
    printf("write (20 x toMap -> JSON text):    median %.1f us, min %.1f us (%lld bytes)\n",
           median(writeUs), *std::min_element(writeUs.begin(), writeUs.end()),
           static_cast<long long>(written));
    return 0;
}
