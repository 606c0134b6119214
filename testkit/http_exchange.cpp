/*
 * Builds HTTP/1.1 requests as raw bytes, sends them over a blocking loopback socket and parses the
 * answer by hand. A request is composed first, then written to a new connection whose reply is
 * read up to the blank line and on for the announced body length. Form bodies and their headers
 * are made separately, so both must be given the same boundary. The rest opens bare sockets, lifts
 * the descriptor limit and scans JSON text for key order.
 */
#include "testkit/http_exchange.h"

#include "testkit/fixtures.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QTcpSocket>

#ifdef Q_OS_UNIX
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace ostrel::testkit {

// The first of several equal names wins; an absent header and an empty one both give an empty
// array.
QByteArray Reply::header(QByteArrayView name) const {
    for (const auto &[n, v] : headers) {
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    }
    return {};
}

// Check ok, not status, for completeness: a body cut short leaves status and headers filled in,
// but body empty and ok false.
Reply exchange(quint16 port, const QByteArray &raw, bool headRequest, int timeoutMs) {
    Reply reply;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return reply;
    socket.write(raw);
    QByteArray data;
    // One budget shared by all reads, started after the connection, which has its own five
    // seconds.
    const QDeadlineTimer deadline(timeoutMs);
    qsizetype headEnd = -1;
    qint64 length = -1;
    auto more = [&] {
        // Bytes already buffered are taken first, since waiting would block until new ones arrive.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(deadline.remainingTime())))
            return false;
        data += socket.readAll();
        return true;
    };
    while (headEnd < 0) {
        headEnd = data.indexOf("\r\n\r\n");
        if (headEnd >= 0)
            break;
        if (!more())
            return reply;
    }
    const QList<QByteArray> lines = data.first(headEnd).split('\n');
    const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
    if (statusLine.size() < 2)
        return reply;
    reply.status = statusLine[1].toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Only the first colon splits, so a value may contain more: "Host: a:80" gives "Host" and
        // "a:80".
        if (colon > 0)
            reply.headers.append({line.first(colon), line.sliced(colon + 1).trimmed()});
    }
    if (reply.status == 100) // skip an interim answer
        return exchange(port, {}, headRequest, timeoutMs);
    data.remove(0, headEnd + 4);
    const QByteArray lengthText = reply.header("content-length");
    // Without a Content-Length the body counts as empty, whatever follows the head.
    length = lengthText.isEmpty() ? 0 : lengthText.toLongLong();
    // A HEAD answer may announce the length of a body it never sends; waiting for it would use up
    // the deadline.
    if (headRequest || reply.status == 204)
        length = 0;
    while (data.size() < length) {
        if (!more())
            return reply;
    }
    reply.body = data.first(length);
    reply.ok = true;
    return reply;
}

QByteArray rawRequest(const QByteArray &method, const QByteArray &target, const Headers &headers,
                      const QByteArray &body) {
    QByteArray raw =
        method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    bool hasLength = false;
    for (const auto &[name, value] : headers) {
        raw += name + ": " + value + "\r\n";
        // A length given by the caller suppresses the computed one, so a test can announce a
        // length that differs from the body.
        hasLength = hasLength || name.compare("content-length", Qt::CaseInsensitive) == 0;
    }
    // An empty POST or PUT still states a length of 0.
    if (!hasLength && (!body.isEmpty() || method == "POST" || method == "PUT"))
        raw += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    raw += "\r\n" + body;
    return raw;
}

Reply request(quint16 port, const QByteArray &method, const QByteArray &target,
              const Headers &headers, const QByteArray &body, int timeoutMs) {
    return exchange(port, rawRequest(method, target, headers, body), method == "HEAD", timeoutMs);
}

Headers bearer(const QString &token) {
    return {{"Authorization", "Bearer " + token.toUtf8()}};
}

Headers jsonContent() {
    return {{"Content-Type", "application/json"}};
}

QByteArray multipartBody(const QList<FormPart> &parts, const QByteArray &boundary) {
    QByteArray body;
    for (const FormPart &part : parts) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + part.name + '"';
        if (!part.fileName.isEmpty())
            body += "; filename=\"" + part.fileName + "\"\r\nContent-Type: " + part.contentType;
        // The blank line ends the part's headers; the line break after the data belongs to the
        // next delimiter, not to the data.
        body += "\r\n\r\n" + part.data + "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    return body;
}

Headers multipartHeaders(const QString &token, const QByteArray &boundary) {
    Headers headers = bearer(token);
    headers.append({"Content-Type", "multipart/form-data; boundary=" + boundary});
    return headers;
}

QByteArray songUploadForm(const QByteArray &boundary, const QByteArray &artist,
                          const QByteArray &thumbnail) {
    // The thumbnail has a file name and so goes as a file part; the empty third values make plain
    // fields.
    return multipartBody({{"song", wavFile(0.5), "tone.wav"},
                          {"thumbnail", thumbnail, "cover"},
                          {"artist", artist, {}},
                          {"song_name", "Noise", {}},
                          {"hex_code", "1db954", {}}},
                         boundary);
}

int connectLoopback(quint16 port) {
#ifdef Q_OS_UNIX
    // Close-on-exec keeps child processes from inheriting the connection.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    // The caller owns the descriptor and must close it.
    return fd;
#else
    Q_UNUSED(port);
    return -1;
#endif
}

void raiseOpenFilesLimit() {
#ifdef Q_OS_UNIX
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
#endif
}

// Arrays count as levels too: in [{"a":1}] the key "a" is at depth 2. For {"a":1,"b":{"c":2}},
// depth 1 gives a and b, depth 2 gives c.
QStringList keysInOrder(const QByteArray &json, int depth) {
    QStringList keys;
    QByteArray stack; // '{' or '[' per open container
    bool inString = false;
    bool expectKey = false;
    QByteArray current;
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (inString) {
            // The escaped character is consumed together with its backslash, so \" does not end
            // the string.
            if (c == '\\') {
                current += c;
                if (i + 1 < json.size())
                    current += json[++i];
            } else if (c == '"') {
                inString = false;
                if (expectKey) {
                    // Parsing the raw text again as a one-element array decodes its escapes.
                    const QByteArray wrapped = "[\"" + current + "\"]";
                    keys.append(QJsonDocument::fromJson(wrapped).array().at(0).toString());
                    expectKey = false;
                }
            } else {
                current += c;
            }
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            current.clear();
            break;
        case '{':
        case '[':
            stack += c;
            expectKey = c == '{' && stack.size() == depth;
            break;
        case '}':
        case ']':
            stack.chop(1);
            break;
        case ',':
            // After a comma a key follows only directly inside an object of the wanted depth; in
            // an array the next string is a value.
            expectKey = !stack.isEmpty() && stack.back() == '{' && stack.size() == depth;
            break;
        default:
            break;
        }
    }
    return keys;
}

} // namespace ostrel::testkit
