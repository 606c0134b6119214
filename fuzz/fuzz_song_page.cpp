// A page of the song list as the server answers it.
#include "fuzz_support.h"

#include "features/songs/model/song_page.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace ostrel;
    const std::optional<QJsonObject> map = fuzz::object(data, size);
    if (!map)
        return 0;
    try {
        const SongPage page = SongPage::fromMap(*map, fuzz::kBaseUrl);
        for (const SongModel &song : page.items)
            (void)song.toMap(fuzz::kBaseUrl).toJson();
    } catch (const DataFormatError &) {
    }
    return 0;
}
