// One frame off the device channel, as text and as binary.
#include "fuzz_support.h"

#include "features/remote/model/remote_message_decoder.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace ostrel;
    const QByteArray frame = fuzz::bytes(data, size);
    for (const RemoteFrame &each : {RemoteFrame(QString::fromUtf8(frame)), RemoteFrame(frame)}) {
        try {
            (void)decodeRemoteMessage(each);
        } catch (const std::exception &) {
        }
    }
    return 0;
}
