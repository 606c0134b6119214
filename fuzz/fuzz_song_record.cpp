// A song object as the server (or a stored list) gives it: read, and when it reads,
// written, read back and written again to the same text (what a stored list relies on).
#include "fuzz_support.h"

#include "features/songs/model/song_model.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace ostrel;
    SongModel song;
    try {
        song = SongModel::fromJson(fuzz::bytes(data, size), fuzz::kBaseUrl);
    } catch (const DataFormatError &) {
        return 0;
    }
    const QByteArray written = song.toMap(fuzz::kBaseUrl).toJson();
    const SongModel again = SongModel::fromJson(written, fuzz::kBaseUrl);
    if (again.toMap(fuzz::kBaseUrl).toJson() != written)
        std::abort();
    return 0;
}
