// The state another device publishes: read, and when it reads, written and read again.
#include "fuzz_support.h"

#include "features/remote/model/remote_playback_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace ostrel;
    const std::optional<QJsonObject> map = fuzz::object(data, size);
    if (!map)
        return 0;
    try {
        const RemotePlaybackState state = RemotePlaybackState::fromMap(*map, fuzz::kBaseUrl);
        const QJsonObject written =
            QJsonDocument::fromJson(state.toMap(fuzz::kBaseUrl).toJson()).object();
        (void)RemotePlaybackState::fromMap(written, fuzz::kBaseUrl);
    } catch (const DataFormatError &) {
    }
    return 0;
}
