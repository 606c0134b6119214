// The preferences file's content, and every value read from it as text and as list.
#include "fuzz_support.h"

#include "core/preferences/file_preference_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace ostrel;
    QString reason;
    const std::optional<QJsonObject> values =
        FilePreferenceStore::readContent(fuzz::bytes(data, size), &reason);
    if (!values)
        return 0;
    const auto store = FilePreferenceStore::inMemory(*values);
    for (const QString &key : values->keys()) {
        (void)store->getString(key);
        (void)store->getStringList(key);
    }
    return 0;
}
