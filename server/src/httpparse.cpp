/*
 * Parses HTTP/1.x request text that is already in memory: the head, path and query escapes, and
 * the Range, Authorization and Content-Type values. parseRequestHead collects lines up to the
 * blank one, then checks the request line, the header fields and last the body framing before it
 * reports Complete. The other parsers work on values a caller takes from that head. Nothing is
 * kept between calls, so an incomplete head is parsed again from its start once more bytes are
 * there.
 */
#include "httpparse.h"

#include <QStringDecoder>

namespace ostrel {

namespace {

// Separators such as space, colon and slash, control characters and non-ASCII bytes are not token
// characters. parseRequestHead holds methods and header names to this set.
bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
        return true;
    default:
        return false;
    }
}

// Strips only spaces and tabs, so a stray CR or NUL stays in place for later checks to find. The
// result is a view into the caller's bytes.
QByteArrayView trimmed(QByteArrayView v) {
    while (!v.isEmpty() && (v.front() == ' ' || v.front() == '\t'))
        v = v.sliced(1);
    while (!v.isEmpty() && (v.back() == ' ' || v.back() == '\t'))
        v.chop(1);
    return v;
}

bool equalsIgnoreCase(QByteArrayView a, QByteArrayView b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// True when a comma-separated header value lists the token, e.g. "keep-alive, Upgrade".
bool listContains(QByteArrayView value, QByteArrayView token) {
    while (!value.isEmpty()) {
        qsizetype comma = value.indexOf(',');
        const QByteArrayView item = trimmed(comma < 0 ? value : value.first(comma));
        if (equalsIgnoreCase(item, token))
            return true;
        if (comma < 0)
            break;
        value = value.sliced(comma + 1);
    }
    return false;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// Compares exact bytes, which works because parseRequestHead stores names in lowercase; a name
// passed with capitals finds nothing. A missing header and an empty one look alike here, and
// hasHeader tells them apart.
QByteArray HttpRequestHead::header(QByteArrayView lowercaseName) const {
    for (const auto &[name, value] : headers) {
        if (name == lowercaseName)
            return value;
    }
    return {};
}

bool HttpRequestHead::hasHeader(QByteArrayView lowercaseName) const {
    for (const auto &h : headers) {
        if (h.first == lowercaseName)
            return true;
    }
    return false;
}

// HTTP/1.0 closes unless the client asks to stay, HTTP/1.1 stays unless it asks to close. Only the
// first Connection header counts.
bool HttpRequestHead::keepAlive() const {
    const QByteArray connection = header("connection");
    if (minorVersion == 0)
        return listContains(connection, "keep-alive");
    return !listContains(connection, "close");
}

bool HttpRequestHead::isWebSocketUpgrade() const {
    return listContains(header("connection"), "upgrade") &&
           listContains(header("upgrade"), "websocket");
}

HeadParseResult parseRequestHead(QByteArrayView data, qsizetype maxHeadBytes,
                                 HttpRequestHead &out) {
    HeadParseResult result;
    // Clears what an earlier call left. After a failure, out may hold the parts parsed before it.
    out = HttpRequestHead{};

    // Tolerate empty lines before the request line (RFC 9112, 2.2).
    qsizetype pos = 0;
    while (pos < data.size() && (data[pos] == '\r' || data[pos] == '\n'))
        ++pos;

    std::vector<QByteArrayView> lines;
    for (;;) {
        // Reaching the end of data here means the last line was whole but no blank line has come
        // yet. Skipped empty lines count towards the limit too.
        if (pos >= data.size() || pos > maxHeadBytes) {
            result.status = pos > maxHeadBytes ? HeadStatus::TooLarge : HeadStatus::Incomplete;
            return result;
        }
        const qsizetype nl = data.indexOf('\n', pos);
        if (nl < 0) {
            // Without a newline only the size can decide, so a caller must offer at least one byte
            // more than the limit to see TooLarge.
            result.status =
                data.size() > maxHeadBytes ? HeadStatus::TooLarge : HeadStatus::Incomplete;
            return result;
        }
        // A head of exactly the limit passes: with a limit of 100, a final newline at index 99 is
        // accepted and one at index 100 is not.
        if (nl + 1 > maxHeadBytes) {
            result.status = HeadStatus::TooLarge;
            return result;
        }
        QByteArrayView line = data.sliced(pos, nl - pos);
        // Only one CR belongs to the line end; a second one stays in the line and fails a later
        // check.
        if (line.endsWith('\r'))
            line.chop(1);
        pos = nl + 1;
        if (line.isEmpty())
            break;
        lines.push_back(line);
        // Allows the request line and 100 header lines.
        if (lines.size() > 101) {
            result.status = HeadStatus::TooLarge;
            return result;
        }
    }
    // Set before the checks below, so an Invalid result carries the head's length as well.
    result.consumed = pos;
    auto fail = [&](const char *why) {
        result.status = HeadStatus::Invalid;
        result.error = QString::fromLatin1(why);
        return result;
    };

    // Request line: METHOD SP target SP HTTP/1.x
    const QByteArrayView requestLine = lines.front();
    // Exactly two spaces must split the line. In "GET /a HTTP/1.1" they are at 3 and 6, so the
    // target is the two bytes from index 4. The first line exists and is not empty, since leading
    // line breaks were skipped.
    const qsizetype sp1 = requestLine.indexOf(' ');
    const qsizetype sp2 = sp1 < 0 ? -1 : requestLine.indexOf(' ', sp1 + 1);
    if (sp1 <= 0 || sp2 < 0 || requestLine.indexOf(' ', sp2 + 1) >= 0)
        return fail("Malformed request line.");
    const QByteArrayView method = requestLine.first(sp1);
    const QByteArrayView target = requestLine.sliced(sp1 + 1, sp2 - sp1 - 1);
    const QByteArrayView version = requestLine.sliced(sp2 + 1);
    for (const char c : method) {
        if (!isTokenChar(c))
            return fail("Malformed request line.");
    }
    if (version == "HTTP/1.1")
        out.minorVersion = 1;
    else if (version == "HTTP/1.0")
        out.minorVersion = 0;
    else
        return fail("Unsupported HTTP version.");
    // Only targets that start with a slash are taken; "*" and absolute URLs are refused.
    if (target.isEmpty() || target.front() != '/')
        return fail("Malformed request target.");
    // The unsigned cast keeps bytes above 0x7f from turning negative and failing here; in the path
    // they must still form valid UTF-8.
    for (const char c : target) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
            return fail("Malformed request target.");
    }
    out.method = method.toByteArray();
    out.target = target.toByteArray();
    // The target is split before it is decoded, so escaped separators stay data: "/a%3Fb?x=1#c"
    // gives the path "/a?b" and the raw query "x=1".
    const qsizetype hash = target.indexOf('#');
    const QByteArrayView noFragment = hash < 0 ? target : target.first(hash);
    const qsizetype question = noFragment.indexOf('?');
    const QByteArrayView rawPath = question < 0 ? noFragment : noFragment.first(question);
    if (question >= 0)
        out.rawQuery = noFragment.sliced(question + 1).toByteArray();
    const auto path = percentDecodeUtf8(rawPath, false);
    if (!path)
        return fail("Malformed request target.");
    out.path = *path;

    for (size_t i = 1; i < lines.size(); ++i) {
        const QByteArrayView line = lines[i];
        if (line.front() == ' ' || line.front() == '\t')
            return fail("Folded header lines are not accepted.");
        const qsizetype colon = line.indexOf(':');
        // An empty name fails here, and a space before the colon fails the token check below.
        if (colon <= 0)
            return fail("Malformed header line.");
        const QByteArrayView name = line.first(colon);
        for (const char c : name) {
            if (!isTokenChar(c))
                return fail("Malformed header line.");
        }
        const QByteArrayView value = trimmed(line.sliced(colon + 1));
        for (const char c : value) {
            if (c == '\0' || c == '\r' || c == '\n')
                return fail("Malformed header line.");
        }
        out.headers.emplace_back(name.toByteArray().toLower(), value.toByteArray());
    }

    // Framing is judged once every header is stored, so the order in which they were sent makes no
    // difference.
    for (const auto &[name, value] : out.headers) {
        if (name == "content-length") {
            // Eighteen digits fit a qint64, so the conversion cannot overflow. Signs and lists
            // such as "5, 5" fail the digit check.
            if (value.isEmpty() || value.size() > 18)
                return fail("Malformed Content-Length.");
            for (const char c : value) {
                if (c < '0' || c > '9')
                    return fail("Malformed Content-Length.");
            }
            const qint64 n = value.toLongLong();
            // Disagreeing lengths are how requests get smuggled past proxies.
            if (out.contentLength && *out.contentLength != n)
                return fail("Conflicting Content-Length headers.");
            out.contentLength = n;
        } else if (name == "transfer-encoding") {
            // Set whatever coding the value names; startRequest refuses such a request.
            out.chunked = true;
        }
    }
    if (out.chunked && out.contentLength)
        return fail("Both Content-Length and Transfer-Encoding were sent.");

    result.status = HeadStatus::Complete;
    return result;
}

// Collects bytes first and decodes them as UTF-8 at the end, because one character may span
// several escapes: "%C3%A9" is two bytes but one character.
std::optional<QString> percentDecodeUtf8(QByteArrayView text, bool plusIsSpace) {
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Both digits must be present: "%4" fails because index 2 is past its end.
            if (i + 2 >= text.size())
                return std::nullopt;
            const int hi = hexValue(text[i + 1]);
            const int lo = hexValue(text[i + 2]);
            if (hi < 0 || lo < 0)
                return std::nullopt;
            const char decoded = static_cast<char>(hi * 16 + lo);
            if (decoded == '\0')
                return std::nullopt;
            bytes += decoded;
            // Skips the two digits. Decoded bytes are not scanned again, so "%2541" yields "%41"
            // and not "A".
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            bytes += ' ';
        } else if (c == '\0') {
            return std::nullopt;
        } else {
            bytes += c;
        }
    }
    // Stateless makes a sequence cut off at the end an error instead of something held over for a
    // next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

// Splits on '&' and the first '=' before decoding, so escaped ones stay inside names and values.
// "a=1&&b" gives a with "1" and b with an empty value. One bad pair fails the whole query.
std::optional<QList<std::pair<QString, QString>>> parseQuery(QByteArrayView query) {
    QList<std::pair<QString, QString>> items;
    while (!query.isEmpty()) {
        const qsizetype amp = query.indexOf('&');
        const QByteArrayView pair = amp < 0 ? query : query.first(amp);
        query = amp < 0 ? QByteArrayView() : query.sliced(amp + 1);
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf('=');
        const auto name = percentDecodeUtf8(eq < 0 ? pair : pair.first(eq), true);
        const auto value = percentDecodeUtf8(eq < 0 ? QByteArrayView() : pair.sliced(eq + 1), true);
        if (!name || !value)
            return std::nullopt;
        items.append({*name, *value});
        // The 65th pair fails the query instead of being cut off.
        if (items.size() > 64)
            return std::nullopt;
    }
    return items;
}

// Callers must look at kind first: Whole leaves first at 0 and last at -1, which do not describe
// the file.
ByteRange parseRange(QByteArrayView header, qint64 size) {
    ByteRange whole;
    header = trimmed(header);
    if (!header.startsWith("bytes="))
        return whole;
    const QByteArrayView spec = trimmed(header.sliced(6));
    if (spec.contains(',') || spec.isEmpty())
        return whole;
    const qsizetype dash = spec.indexOf('-');
    if (dash < 0)
        return whole;
    const QByteArrayView firstText = trimmed(spec.first(dash));
    const QByteArrayView lastText = trimmed(spec.sliced(dash + 1));
    auto number = [](QByteArrayView digits) -> std::optional<qint64> {
        if (digits.isEmpty() || digits.size() > 18)
            return std::nullopt;
        for (const char c : digits) {
            if (c < '0' || c > '9')
                return std::nullopt;
        }
        return digits.toLongLong();
    };

    ByteRange range;
    range.kind = ByteRange::Partial;
    if (firstText.isEmpty()) {
        // Suffix range: the last N bytes.
        const auto n = number(lastText);
        if (!n)
            return whole;
        // Zero bytes, or the tail of an empty file, cannot be expressed as an inclusive range.
        if (*n == 0 || size == 0)
            return ByteRange{ByteRange::Unsatisfiable, 0, -1};
        // For a size of 1000, "bytes=-200" gives 800 to 999, and "bytes=-5000" gives 0 to 999.
        range.first = std::max<qint64>(0, size - *n);
        range.last = size - 1;
        return range;
    }
    const auto first = number(firstText);
    if (!first)
        return whole;
    std::optional<qint64> last;
    if (!lastText.isEmpty()) {
        last = number(lastText);
        // A reversed range is malformed, which is decided before the size is looked at:
        // "bytes=9-5" asks for the whole of even a 3-byte file.
        if (!last || *last < *first)
            return whole;
    }
    if (*first >= size)
        return ByteRange{ByteRange::Unsatisfiable, 0, -1};
    range.first = *first;
    // For a size of 1000, "bytes=900-2000" gives 900 to 999, while "bytes=1000-" was already found
    // unsatisfiable.
    range.last = last ? std::min(*last, size - 1) : size - 1;
    return range;
}

// The scheme name matches in any case. The token is bounded at 512 bytes, but its characters are
// not checked.
std::optional<QByteArray> bearerToken(QByteArrayView authorization) {
    authorization = trimmed(authorization);
    const qsizetype space = authorization.indexOf(' ');
    if (space <= 0 || !equalsIgnoreCase(authorization.first(space), "bearer"))
        return std::nullopt;
    const QByteArrayView token = trimmed(authorization.sliced(space + 1));
    if (token.isEmpty() || token.size() > 512)
        return std::nullopt;
    return token.toByteArray();
}

QByteArray mediaType(QByteArrayView contentType) {
    const qsizetype semicolon = contentType.indexOf(';');
    return trimmed(semicolon < 0 ? contentType : contentType.first(semicolon))
        .toByteArray()
        .toLower();
}

// Walks the parameters with pos on a ';' or at the end whenever the loop starts over. Names match
// in any case; the value keeps its own.
std::optional<QByteArray> mediaTypeParameter(QByteArrayView contentType, QByteArrayView name) {
    qsizetype pos = contentType.indexOf(';');
    while (pos >= 0 && pos < contentType.size()) {
        ++pos; // past ';'
        while (pos < contentType.size() && (contentType[pos] == ' ' || contentType[pos] == '\t'))
            ++pos;
        const qsizetype eq = contentType.indexOf('=', pos);
        if (eq < 0)
            return std::nullopt;
        const QByteArrayView paramName = trimmed(contentType.sliced(pos, eq - pos));
        pos = eq + 1;
        QByteArray value;
        if (pos < contentType.size() && contentType[pos] == '"') {
            ++pos;
            bool closed = false;
            while (pos < contentType.size()) {
                const char c = contentType[pos++];
                // A backslash makes the next byte literal, so an escaped quote does not end the
                // value.
                if (c == '\\' && pos < contentType.size()) {
                    value += contentType[pos++];
                } else if (c == '"') {
                    closed = true;
                    break;
                } else {
                    value += c;
                }
            }
            if (!closed)
                return std::nullopt;
            // Anything between the closing quote and the next ';' is ignored.
            while (pos < contentType.size() && contentType[pos] != ';')
                ++pos;
        } else {
            const qsizetype end = contentType.indexOf(';', pos);
            value = trimmed(end < 0 ? contentType.sliced(pos) : contentType.sliced(pos, end - pos))
                        .toByteArray();
            pos = end < 0 ? contentType.size() : end;
        }
        if (equalsIgnoreCase(paramName, name))
            return value;
    }
    return std::nullopt;
}

QString firstQueryValue(const QList<std::pair<QString, QString>> &query, QLatin1String name) {
    for (const auto &[key, value] : query) {
        if (key == name)
            return value;
    }
    return {};
}

} // namespace ostrel
