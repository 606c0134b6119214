// Multipart bodies come straight from the network; every part must stay inside the body.
#include "httpparse.h"
#include "multipart.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    const auto *bytes = reinterpret_cast<const char *>(data);
    QByteArrayView boundary = "XyZ";
    QByteArrayView body(bytes + 1, qsizetype(size - 1));
    // Odd first bytes take the boundary from the input itself.
    if (data[0] & 1) {
        const size_t n = std::min<size_t>(data[0] >> 1, size - 1);
        boundary = QByteArrayView(bytes + 1, qsizetype(n));
        body = QByteArrayView(bytes + 1 + n, qsizetype(size - 1 - n));
    }
    const ostrel::MultipartResult result = ostrel::parseMultipart(body, boundary);
    if (!result.ok) {
        if (result.error.isEmpty() || !result.parts.empty())
            std::abort();
        return 0;
    }
    qsizetype end = 0;
    for (const ostrel::MultipartPart &part : result.parts) {
        if (part.name.isEmpty() || part.offset < end || part.size < 0 ||
            part.offset + part.size > body.size())
            std::abort();
        end = part.offset + part.size;
    }
    // The same bytes as a Content-Type header value.
    (void)ostrel::mediaTypeParameter(body.first(std::min<qsizetype>(body.size(), 512)), "boundary");
    return 0;
}
