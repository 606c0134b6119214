// Appending pages to one song list until 10,000 songs are loaded: the time of
// each loadMore (holder state plus the QML list model update) as the list
// grows, and the heap held per loaded song. The catalogue answers at once from
// memory, so the figures are the client's own cost.
// Usage: bench_song_list_growth [songs]
#include "app/startup.h"
#include "core/preferences/file_preference_store.h"
#include "core/state/blocking_wait.h"
#include "features/auth/repositories/auth_local_repository.h"
#include "features/songs/view/song_list_model.h"
#include "features/songs/viewmodel/song_list_viewmodel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace ostrel;

namespace {

// Pages of distinct songs like the server's, each with a 100-point waveform.
class InstantCatalogue : public SongsRepository {
public:
    explicit InstantCatalogue(int total)
        : SongsRepository(QStringLiteral("http://bench.invalid"))
        , m_total(total) {}

    // The cursor is simply the index of the first song in decimal, and no cursor means the start.
    // The body never suspends, so a page is ready as soon as the task runs.
    QCoro::Task<Result<SongPage>> getSongs(std::optional<QString> cursor, QString, SongScope,
                                           QString) override {
        const int start = cursor ? cursor->toInt() : 0;
        SongPage page;
        for (int i = start; i < std::min(start + kPageSize, m_total); ++i) {
            QJsonArray waveform;
            // Values lie between 0.00 and 0.99. Song 1 starts 0.37, 0.48, 0.59; as 11 and 100
            // share no factor, the 100 points of a song are all different.
            for (int p = 0; p < 100; ++p)
                waveform.append(double((i * 37 + p * 11) % 100) / 100.0);
            // The ids are the index in hexadecimal, padded to 32 digits, so song 255 ends in ff
            // and no two songs share an id.
            page.items.append(SongModel::fromMap(
                QJsonObject{
                    {"id", QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0'))},
                    {"song_url", QStringLiteral("/media/%1.mp3").arg(i, 32, 16, QLatin1Char('0'))},
                    {"thumbnail_url",
                     QStringLiteral("/media/%1.png").arg(i, 32, 16, QLatin1Char('0'))},
                    {"artist", QStringLiteral("Artist number %1").arg(i)},
                    {"song_name", QStringLiteral("A song with a longer name %1").arg(i)},
                    {"hex_code", "1db954"},
                    {"created_at", "2024-05-01T10:00:00.123Z"},
                    {"waveform", waveform},
                    {"is_favorite", i % 3 == 0},
                },
                baseUrl()));
        }
        // The last page carries no cursor, which is what ends the loadMore loop in main.
        if (start + kPageSize < m_total)
            page.nextCursor = QString::number(start + kPageSize);
        co_return page;
    }

private:
    int m_total;
};

// uordblks counts the bytes in allocated chunks, so freed memory that the allocator keeps for
// reuse is left out.
size_t heapInUse() {
    malloc_trim(0);
    return mallinfo2().uordblks;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    // The mean at the end divides by the number of load-mores, so the total has to exceed one
    // page. Text that is not a number reads as 0 and is raised to the minimum.
    const int total = argc > 1 ? std::max(40, atoi(argv[1])) : 10000;
    QTemporaryDir profile;
    auto store = blockingWait(FilePreferenceStore::open(profile.filePath("preferences.json")));
    auto catalogue = std::make_shared<InstantCatalogue>(total);
    // The override puts the in-memory catalogue in the place of the songs repository for
    // everything in this container.
    auto container = makeRootContainer(store, {Override::withState<SongsRepositoryProvider>(
                                                  std::shared_ptr<SongsRepository>(catalogue))});
    blockingWait(container->read<AuthLocalRepositoryProvider>()->setToken(QStringLiteral("tok")));

    const SongList::Key key{QString(), SongScope::all};
    SongListModel model;
    // Taken once the store, catalogue, container and empty model exist, so the difference at the
    // end covers what loading the songs adds.
    const size_t heapBefore = heapInUse();
    // Stays in scope to the end of main and so spans every use of the plain pointer taken from the
    // container below.
    auto keep = container->observe<SongList>(key);
    SongList *list = container->holder<SongList>(key);
    // Sender and model live on the same thread, so this runs directly inside the state change, and
    // the timed loadMore includes the model update. A state without a value leaves the model as it
    // is.
    QObject::connect(list, &HolderBase::stateReplaced, &model, [&] {
        if (list->state().value())
            model.setSongs(list->state().value()->items);
    });
    // The first page is loaded here and is not timed. The loop below reads the state's value
    // without a check, so loading has to be over first.
    while (list->state().isLoading())
        QCoreApplication::processEvents();

    // Pages are timed one by one; each line is the median of the pages that
    // brought the list into that range (one machine shared with other work).
    std::vector<double> perPage;
    std::vector<double> bucket;
    printf("songs loaded   median loadMore (holder state + list model)\n");
    while (list->state().value()->nextCursor) {
        QElapsedTimer timer;
        timer.start();
        blockingWait(list->loadMore());
        const double us = timer.nsecsElapsed() / 1e3;
        perPage.push_back(us);
        bucket.push_back(us);
        const qsizetype loaded = list->state().value()->items.size();
        // A line is printed at each full thousand and after the last page. At 3000 loaded songs
        // the label is 2001-3000, and the bucket is then emptied so that the next median covers
        // only later pages.
        if (loaded % 1000 == 0 || !list->state().value()->nextCursor) {
            std::sort(bucket.begin(), bucket.end());
            printf("%6lld-%-6lld  %8.1f us\n", static_cast<long long>(loaded - 999),
                   static_cast<long long>(loaded), bucket[bucket.size() / 2]);
            bucket.clear();
        }
    }
    const qsizetype loaded = list->state().value()->items.size();
    // Read while the list and its model are still alive, since their songs are what is being
    // measured.
    const size_t heapAfter = heapInUse();
    double sum = 0;
    for (double us : perPage)
        sum += us;
    printf("%lld songs in %zu load-mores: mean %.1f us per page\n", static_cast<long long>(loaded),
           perPage.size(), sum / double(perPage.size()));
    // Should the model have missed an update, this count would differ from the number of loaded
    // songs printed above.
    printf("rows in the list model: %d\n", model.rowCount());
    printf("heap held by the list and its model: %.1f MB, %.0f bytes per song "
           "(100-point waveform = 800 bytes of it)\n",
           double(heapAfter - heapBefore) / (1024.0 * 1024.0),
           double(heapAfter - heapBefore) / double(loaded));
    return 0;
}
