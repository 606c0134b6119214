// A user's stored recently played list: entries separated by newlines, read from the
// preference store as the program reads them at start.
#include "fuzz_support.h"

#include "core/preferences/file_preference_store.h"
#include "features/songs/repositories/songs_local_repository.h"

#include <QJsonArray>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace ostrel;
    QJsonArray entries;
    for (const QByteArray &entry : fuzz::bytes(data, size).split('\n'))
        entries.append(QString::fromUtf8(entry));
    QJsonObject values;
    values.insert(SongsLocalRepository::keyFor(QStringLiteral("u1")), entries);
    SongsLocalRepository repository(FilePreferenceStore::inMemory(values));
    for (const SongModel &song : repository.getRecentlyPlayed(QStringLiteral("u1"), fuzz::kBaseUrl))
        (void)song.toMap(fuzz::kBaseUrl).toJson();
    return 0;
}
