// Request heads, query strings, ranges and bearer headers from arbitrary bytes.
#include "httpparse.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    ostrel::HttpRequestHead head;
    const ostrel::HeadParseResult result = ostrel::parseRequestHead(input, 4096, head);
    // The head's fields are checked only after a complete parse; an incomplete or refused head
    // ends the run here.
    if (result.status != ostrel::HeadStatus::Complete)
        return 0;
    if (result.consumed <= 0 || result.consumed > input.size() || !head.path.startsWith(u'/'))
        std::abort();
    if (head.contentLength && *head.contentLength < 0)
        std::abort();
    (void)head.keepAlive();
    (void)head.isWebSocketUpgrade();
    (void)ostrel::parseQuery(head.rawQuery);
    (void)ostrel::bearerToken(head.header("authorization"));
    // The pretend file grows with the input: 100 bytes give a size of 3,700, whose last valid
    // offset is 3,699. The size is at least 37 here, because a complete head consumed something.
    const qint64 fileSize = qint64(size) * 37;
    const ostrel::ByteRange range = ostrel::parseRange(head.header("range"), fileSize);
    if (range.kind == ostrel::ByteRange::Partial &&
        (range.first < 0 || range.first > range.last || range.last >= fileSize))
        std::abort();
    return 0;
}
