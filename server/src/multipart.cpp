#include "multipart.h"

#include "httpparse.h"

namespace ostrel {

bool isValidBoundary(QByteArrayView boundary) {
    // RFC 2046: 1 to 70 characters from a restricted set, not ending in a space.
    if (boundary.isEmpty() || boundary.size() > 70 || boundary.back() == ' ')
        return false;
    for (const char c : boundary) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || QByteArrayView("'()+_,-./:=? ").contains(c);
        if (!ok)
            return false;
    }
    return true;
}

namespace {

bool parsePartHeaders(QByteArrayView block, MultipartPart &part, QString &error) {
    bool sawDisposition = false;
    while (!block.isEmpty()) {
        const qsizetype end = block.indexOf("\r\n");
        const QByteArrayView line = end < 0 ? block : block.first(end);
        block = end < 0 ? QByteArrayView() : block.sliced(end + 2);
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            error = QStringLiteral("Malformed part header.");
            return false;
        }
        const QByteArray name = line.first(colon).toByteArray().trimmed().toLower();
        const QByteArrayView value = line.sliced(colon + 1);
        if (name == "content-disposition") {
            if (sawDisposition) {
                error = QStringLiteral("Repeated Content-Disposition in a part.");
                return false;
            }
            sawDisposition = true;
            if (mediaType(value) != "form-data") {
                error = QStringLiteral("A part is not form-data.");
                return false;
            }
            const auto fieldName = mediaTypeParameter(value, "name");
            if (!fieldName || fieldName->isEmpty()) {
                error = QStringLiteral("A part has no name.");
                return false;
            }
            part.name = *fieldName;
            part.hasFileName = mediaTypeParameter(value, "filename").has_value() ||
                               mediaTypeParameter(value, "filename*").has_value();
        } else if (name == "content-type") {
            part.contentType = mediaType(value);
        }
    }
    if (!sawDisposition) {
        error = QStringLiteral("A part has no Content-Disposition.");
        return false;
    }
    return true;
}

} // namespace

namespace {

// True when a delimiter ends at `pos`: it must be followed by "--" (the last one) or by
// optional blanks and a line break. Anything else is content that happens to look like it.
bool delimiterEndsAt(QByteArrayView body, qsizetype pos) {
    const QByteArrayView rest = body.sliced(pos);
    if (rest.startsWith("--"))
        return true;
    qsizetype i = 0;
    while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t'))
        ++i;
    return rest.sliced(i).startsWith("\r\n");
}

// Position just past the next real delimiter at or after `from`, or -1.
qsizetype findDelimiter(QByteArrayView body, QByteArrayView delimiter, qsizetype from,
                        qsizetype *start) {
    for (;;) {
        const qsizetype at = body.indexOf(delimiter, from);
        if (at < 0)
            return -1;
        if (delimiterEndsAt(body, at + delimiter.size())) {
            *start = at;
            return at + delimiter.size();
        }
        from = at + 1;
    }
}

} // namespace

MultipartResult parseMultipart(QByteArrayView body, QByteArrayView boundary,
                               const MultipartLimits &limits) {
    MultipartResult result;
    auto fail = [&](const QString &why) {
        result.ok = false;
        result.error = why;
        result.parts.clear();
        return result;
    };
    if (!isValidBoundary(boundary))
        return fail(QStringLiteral("Invalid multipart boundary."));

    const QByteArray dashBoundary = "--" + boundary.toByteArray();
    const QByteArray delimiter = "\r\n" + dashBoundary;

    qsizetype pos = 0;
    qsizetype start = 0;
    if (body.startsWith(dashBoundary) && delimiterEndsAt(body, dashBoundary.size())) {
        pos = dashBoundary.size();
    } else {
        pos = findDelimiter(body, delimiter, 0, &start);
        if (pos < 0)
            return fail(QStringLiteral("The multipart body has no boundary."));
    }

    for (;;) {
        const QByteArrayView rest = body.sliced(pos);
        if (rest.startsWith("--")) {
            result.ok = true;
            return result;
        }
        qsizetype padding = 0;
        while (padding < rest.size() && (rest[padding] == ' ' || rest[padding] == '\t'))
            ++padding;
        pos += padding + 2; // the line break that delimiterEndsAt() saw

        // Every part carries at least its Content-Disposition, so the header block is
        // never empty.
        MultipartPart part;
        const qsizetype window = std::min(body.size() - pos, limits.maxHeaderBytes + 4);
        const qsizetype headerEnd = body.sliced(pos, window).indexOf("\r\n\r\n");
        if (body.sliced(pos).startsWith("\r\n"))
            return fail(QStringLiteral("A part has no Content-Disposition."));
        if (headerEnd < 0)
            return fail(QStringLiteral("Part headers are missing or too long."));
        QString error;
        if (!parsePartHeaders(body.sliced(pos, headerEnd), part, error))
            return fail(error);
        const qsizetype contentStart = pos + headerEnd + 4;

        const qsizetype next = findDelimiter(body, delimiter, contentStart, &start);
        if (next < 0)
            return fail(QStringLiteral("The multipart body ends inside a part."));
        part.offset = contentStart;
        part.size = start - contentStart;
        result.parts.push_back(std::move(part));
        if (result.parts.size() > size_t(limits.maxParts))
            return fail(QStringLiteral("Too many parts in the multipart body."));
        pos = next;
    }
}

} // namespace ostrel
