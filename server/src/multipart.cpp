/*
 * Splits multipart/form-data bodies in two ways that share one rule for what counts as a
 * delimiter. parseMultipart() takes the complete body, walks from delimiter to delimiter and
 * returns each part as a range, or an error and no parts. MultipartPeek takes the body in chunks
 * and moves from content to headers to first bytes and back, holding only the bytes it still needs
 * to decide. It gives up silently where the full parser would report an error, so the two must
 * agree on delimiters and header limits.
 */
#include "multipart.h"

#include "httpparse.h"

#include <algorithm>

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

// Takes the header lines without the blank line that ends them. Names are compared in lower case,
// and headers other than the two handled here are ignored. A repeated Content-Disposition is
// refused, since the part would otherwise have two candidate names, while a repeated Content-Type
// overwrites the earlier one.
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
            // Only the presence of a file name is kept, in its plain or extended form; the name
            // itself is dropped.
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
    // With boundary "ab", the text "--abc" fails here because "c" follows the match, so a longer
    // word that begins with the boundary stays content.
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
    // Clearing the parts means that a failed result never carries ranges from the portion that did
    // parse.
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
    // Only at the very start may the delimiter lack its leading line break. Otherwise the search
    // below skips whatever precedes the first delimiter.
    if (body.startsWith(dashBoundary) && delimiterEndsAt(body, dashBoundary.size())) {
        pos = dashBoundary.size();
    } else {
        pos = findDelimiter(body, delimiter, 0, &start);
        if (pos < 0)
            return fail(QStringLiteral("The multipart body has no boundary."));
    }

    // On each pass pos lies just past a delimiter accepted by delimiterEndsAt(), so either "--" or
    // blanks and a line break follow. Bytes after the closing "--" are ignored.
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
        // The extra 4 bytes leave room for the blank line itself: with the default limit, a block
        // of exactly 8192 bytes is still found in a window of 8196.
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
        // The line break before a delimiter belongs to the delimiter. With contentStart at 50 and
        // the delimiter's line break at 53, the part holds 3 bytes; an empty part has both at the
        // same position.
        part.offset = contentStart;
        part.size = start - contentStart;
        result.parts.push_back(std::move(part));
        if (result.parts.size() > size_t(limits.maxParts))
            return fail(QStringLiteral("Too many parts in the multipart body."));
        pos = next;
    }
}

MultipartPeek::MultipartPeek(QByteArrayView boundary, qsizetype firstBytes,
                             const MultipartLimits &limits)
    : delimiter_("\r\n--" + boundary.toByteArray())
    , firstBytes_(firstBytes)
    , limits_(limits)
    // The first delimiter may open the body without a line break before it.
    , pending_("\r\n") {
    if (!isValidBoundary(boundary))
        state_ = State::Done;
}

namespace {

struct DelimiterSearch {
    qsizetype at = -1;    // where it starts; -1: none in sight
    bool decided = false; // false: what follows it has not arrived yet
};

// The next real delimiter at or after `from`, as delimiterEndsAt() tells them, in a body
// of which only `data` has arrived so far.
DelimiterSearch nextDelimiter(QByteArrayView data, QByteArrayView delimiter, qsizetype from) {
    // Blanks are allowed only before a line break, so "--" counts only directly after the
    // delimiter. Data ending in "--ab-" or "--ab \r" is undecided for boundary "ab", because the
    // next byte settles it; the caller must keep those bytes and ask again.
    for (;;) {
        const qsizetype at = data.indexOf(delimiter, from);
        if (at < 0)
            return {};
        const QByteArrayView rest = data.sliced(at + delimiter.size());
        qsizetype i = 0;
        while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t'))
            ++i;
        const QByteArrayView after = rest.sliced(i);
        if ((i == 0 && rest.startsWith("--")) || after.startsWith("\r\n"))
            return {at, true};
        const bool mayStillEnd = QByteArrayView("\r\n").startsWith(after) ||
                                 (i == 0 && QByteArrayView("--").startsWith(rest));
        if (mayStillEnd)
            return {at, false};
        from = at + 1;
    }
}

} // namespace

std::vector<MultipartPeek::PartStart> MultipartPeek::feed(QByteArrayView chunk) {
    std::vector<PartStart> started;
    if (state_ == State::Done)
        return started;
    pending_ += chunk;
    // Loops until the buffered bytes no longer settle the current state, so one chunk can start
    // several parts and a part's start can be spread over many chunks.
    for (;;) {
        switch (state_) {
        case State::Content: {
            const DelimiterSearch next = nextDelimiter(pending_, delimiter_, 0);
            if (next.at < 0) {
                // Only a delimiter's worth can still be the start of one.
                pending_.remove(0, std::max<qsizetype>(0, pending_.size() - delimiter_.size() + 1));
                return started;
            }
            // Puts the delimiter at index 0, so an undecided one is looked at again from there
            // when the next chunk arrives.
            pending_.remove(0, next.at);
            if (!next.decided) {
                if (pending_.size() > limits_.maxHeaderBytes)
                    state_ = State::Done; // endless blanks after a delimiter
                return started;
            }
            pending_.remove(0, delimiter_.size());
            if (pending_.startsWith("--")) {
                state_ = State::Done;
                return started;
            }
            // Drops the blanks and the line break. It is certain to be there, because the
            // delimiter was decided and was not the closing one.
            pending_.remove(0, pending_.indexOf("\r\n") + 2);
            state_ = State::Headers;
            break;
        }
        case State::Headers: {
            const qsizetype end = pending_.indexOf("\r\n\r\n");
            // A block at the limit needs 4 more bytes for its blank line. Once more than that is
            // buffered without one, the headers cannot fit and following stops.
            if (end < 0 || end > limits_.maxHeaderBytes) {
                if (end > limits_.maxHeaderBytes || pending_.size() > limits_.maxHeaderBytes + 4)
                    state_ = State::Done;
                return started;
            }
            partName_.clear();
            // The block is a view into pending_, so pending_ may be cut only after this loop.
            // Unlike in parsePartHeaders(), malformed lines are skipped and the last
            // Content-Disposition wins.
            for (QByteArrayView block = QByteArrayView(pending_).first(end); !block.isEmpty();) {
                const qsizetype lineEnd = block.indexOf("\r\n");
                const QByteArrayView line = lineEnd < 0 ? block : block.first(lineEnd);
                block = lineEnd < 0 ? QByteArrayView() : block.sliced(lineEnd + 2);
                const qsizetype colon = line.indexOf(':');
                if (colon > 0 &&
                    line.first(colon).trimmed().compare(QByteArrayView("content-disposition"),
                                                        Qt::CaseInsensitive) == 0)
                    partName_ =
                        mediaTypeParameter(line.sliced(colon + 1), "name").value_or(QByteArray());
            }
            // Headers end with the part's content, so they are never empty.
            pending_.remove(0, end + 4);
            state_ = State::FirstBytes;
            break;
        }
        case State::FirstBytes: {
            const DelimiterSearch next = nextDelimiter(pending_, delimiter_, 0);
            // For 16 first bytes, a delimiter at 5 means a part of 5 bytes. With none in sight and
            // a 6-byte delimiter, 21 bytes are needed, since one could still begin at byte 15.
            const bool endsEarly = next.at >= 0 && next.at < firstBytes_;
            if (endsEarly && !next.decided) {
                if (pending_.size() > limits_.maxHeaderBytes)
                    state_ = State::Done;
                return started;
            }
            // Without a delimiter in sight, one may still begin within the first bytes.
            if (!endsEarly && pending_.size() < firstBytes_ + delimiter_.size() - 1)
                return started;
            // The reported bytes stay in pending_. The Content state scans them again, which is
            // how a delimiter that ended the part early gets consumed.
            started.push_back({partName_, pending_.first(endsEarly ? next.at : firstBytes_)});
            state_ = State::Content;
            break;
        }
        case State::Done:
            return started;
        }
    }
}

} // namespace ostrel
