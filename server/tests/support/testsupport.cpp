/*
 * Lets tests run the real server binary as a child process and talk to it over plain sockets.
 * ServerProcess::start() launches it and learns the port from its output; that port then goes to
 * request(), which builds the HTTP text and leaves sending and parsing to exchange(). Helpers on
 * top create accounts, headers, multipart bodies and small media files. All calls block, and most
 * failures show up as a false or empty result, so the test has to check it.
 */
#include "testsupport.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QTcpSocket>
#include <QUuid>
#include <QtEndian>

#include <cmath>

namespace ostrel::test {

ServerProcess::ServerProcess(QStringList arguments)
    : arguments_(std::move(arguments)) {}

ServerProcess::~ServerProcess() {
    // The destructor body runs before members are destroyed, so the process has been stopped by
    // the time a temporary data folder goes away.
    stop();
}

QString ServerProcess::binary() {
    return QStringLiteral(OSTREL_SERVER_BINARY);
}

// An empty dataDir means a fresh temporary folder owned by this object. Passing a path instead
// lets a later run reuse the same data.
bool ServerProcess::start(const QString &dataDir) {
    if (dataDir.isEmpty()) {
        ownDir_ = std::make_unique<QTemporaryDir>();
        dataDir_ = ownDir_->path();
    } else {
        dataDir_ = dataDir;
    }
    // Only stderr is forwarded to the test's own output; stdout stays readable here, because the
    // listening line arrives on it.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Port 0 has the system choose a free port, so several servers can run side by side. The extra
    // arguments come after these defaults.
    process_.start(binary(), QStringList{QStringLiteral("--port"), QStringLiteral("0"),
                                         QStringLiteral("--data"), dataDir_} +
                                 arguments_);
    if (!process_.waitForStarted(10000))
        return false;
    const QDeadlineTimer deadline(120000);
    while (!deadline.hasExpired()) {
        // Lines already buffered must be consumed before waiting, since waitForReadyRead() reports
        // only new data. It also fails when the process exits, so an early exit does not use up
        // the full two minutes.
        if (!process_.canReadLine() && !process_.waitForReadyRead(int(deadline.remainingTime())))
            return false;
        while (process_.canReadLine()) {
            const QByteArray line = process_.readLine();
            stdout_ += line;
            if (line.startsWith("Listening on http://")) {
                listenLine_ = QString::fromUtf8(line).trimmed();
                url_ = listenLine_.mid(QStringLiteral("Listening on ").size());
                port_ = quint16(url_.section(u':', -1).toUInt());
                return port_ != 0;
            }
        }
    }
    return false;
}

// Asks the process to end and returns its exit code, or -1 if it crashed or had to be killed after
// 10 seconds. Calling it again is harmless, as a stopped process only has its result read.
int ServerProcess::stop() {
    if (process_.state() == QProcess::NotRunning)
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    process_.terminate();
    if (!process_.waitForFinished(10000)) {
        process_.kill();
        process_.waitForFinished(5000);
        return -1;
    }
    stdout_ += process_.readAllStandardOutput();
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

// Reads the resident memory from Linux's /proc, where the line looks like "VmRSS: 12345 kB"; the
// number before the unit is returned. 0 means that the file or the line was not found.
qint64 ServerProcess::residentKb() const {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid()));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

// Returns the first match. An absent header and one with an empty value look the same to the
// caller.
QByteArray Reply::header(QByteArrayView name) const {
    for (const auto &[n, v] : headers) {
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    }
    return {};
}

// Sends the bytes exactly as given, which also allows malformed requests. The reply's ok flag is
// set only once the whole body has arrived; after a timeout in the body, status and headers are
// filled in but ok is not set.
Reply exchange(quint16 port, const QByteArray &raw, bool headRequest, int timeoutMs) {
    Reply reply;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return reply;
    socket.write(raw);
    QByteArray data;
    // One deadline covers the header and body reads together, so a server that trickles data
    // cannot extend the wait.
    const QDeadlineTimer deadline(timeoutMs);
    qsizetype headEnd = -1;
    qint64 length = -1;
    auto more = [&] {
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
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes.
    const QList<QByteArray> lines = data.first(headEnd).split('\n');
    const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
    if (statusLine.size() < 2)
        return reply;
    reply.status = statusLine[1].toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            reply.headers.append({line.first(colon), line.sliced(colon + 1).trimmed()});
    }
    if (reply.status == 100) // skip an interim answer
        return exchange(port, {}, headRequest, timeoutMs);
    data.remove(0, headEnd + 4);
    const QByteArray lengthText = reply.header("content-length");
    // The body is measured by Content-Length alone; a reply without that header is taken to have
    // no body.
    length = lengthText.isEmpty() ? 0 : lengthText.toLongLong();
    // The answer to a HEAD request may state the length of a body that is never sent, and waiting
    // for it would end in a timeout.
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

Reply request(quint16 port, const QByteArray &method, const QByteArray &target,
              const Headers &headers, const QByteArray &body) {
    QByteArray raw =
        method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    bool hasLength = false;
    for (const auto &[name, value] : headers) {
        raw += name + ": " + value + "\r\n";
        // A Content-Length given by the caller is sent as it stands, even if it disagrees with the
        // body.
        hasLength = hasLength || name.compare("content-length", Qt::CaseInsensitive) == 0;
    }
    // POST and PUT state a length of 0 even without a body.
    if (!hasLength && (!body.isEmpty() || method == "POST" || method == "PUT"))
        raw += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    raw += "\r\n" + body;
    return exchange(port, raw, method == "HEAD");
}

Headers bearer(const QString &token) {
    return {{"Authorization", "Bearer " + token.toUtf8()}};
}

Headers jsonContent() {
    return {{"Content-Type", "application/json"}};
}

// Signs up and then logs in over HTTP. The random address keeps repeated calls on one server from
// colliding. Replies are not checked, so a refusal leaves id or token empty.
Account createAccount(quint16 port, const QString &name) {
    Account account;
    account.email = QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral("@example.com");
    const QByteArray password = "correct horse";
    const QJsonObject signUp{{QStringLiteral("name"), name},
                             {QStringLiteral("email"), account.email},
                             {QStringLiteral("password"), QString::fromUtf8(password)}};
    const Reply created = request(port, "POST", "/auth/signup", jsonContent(),
                                  QJsonDocument(signUp).toJson(QJsonDocument::Compact));
    account.id = created.object().value(QLatin1String("id")).toString();
    const QJsonObject login{{QStringLiteral("email"), account.email},
                            {QStringLiteral("password"), QString::fromUtf8(password)}};
    const Reply logged = request(port, "POST", "/auth/login", jsonContent(),
                                 QJsonDocument(login).toJson(QJsonDocument::Compact));
    account.token = logged.object().value(QLatin1String("token")).toString();
    return account;
}

// A part without a file name becomes a plain form field with no content type. The boundary must
// not occur in any part's data, and must be the same one passed to multipartHeaders().
QByteArray multipartBody(const QList<FormPart> &parts, const QByteArray &boundary) {
    QByteArray body;
    for (const FormPart &part : parts) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + part.name + '"';
        if (!part.fileName.isEmpty())
            body += "; filename=\"" + part.fileName + "\"\r\nContent-Type: " + part.contentType;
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

// Builds a mono 16-bit PCM file in memory, with all numbers little-endian as WAV requires.
QByteArray wavFile(double seconds, int sampleRate, double hz) {
    const quint32 samples = quint32(seconds * sampleRate);
    QByteArray out;
    auto u32 = [&](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    auto u16 = [&](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        out.append(b, 2);
    };
    out += "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8
    // for the data header make 36. One second at 8000 Hz has 16000 data bytes, so 16036 is written
    // here.
    u32(36 + samples * 2);
    out += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(quint32(sampleRate));
    u32(quint32(sampleRate) * 2);
    u16(2);
    u16(16);
    out += "data";
    u32(samples * 2);
    for (quint32 i = 0; i < samples; ++i) {
        // A tone that swells, so the waveform has a shape to check.
        const double envelope = double(i) / samples;
        // The envelope stays below 1, so samples remain within 20000 and fit 16 bits. Going
        // through qint16 keeps the sign of negative values.
        u16(quint16(qint16(20000 * envelope * std::sin(2 * M_PI * hz * i / sampleRate))));
    }
    return out;
}

QByteArray pngFile(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0x1d, 0xb9, 0x54));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Scans the raw text because QJsonObject sorts its keys and would lose the order. Depth 1 is the
// outermost container: {"a":{"b":1},"c":2} gives a and c at depth 1, and b at depth 2. The input
// must be valid JSON.
QStringList keysInOrder(const QByteArray &json, int depth) {
    QStringList keys;
    QByteArray stack; // '{' or '[' per open container
    bool inString = false;
    bool expectKey = false;
    QByteArray current;
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (inString) {
            if (c == '\\') {
                current += c;
                // The character after a backslash is taken along unread, so an escaped quote does
                // not end the string.
                if (i + 1 < json.size())
                    current += json[++i];
            } else if (c == '"') {
                inString = false;
                if (expectKey) {
                    // Wrapping the raw key in an array lets the JSON parser decode its escapes.
                    const QByteArray wrapped = "[\"" + current + "\"]";
                    keys.append(QJsonDocument::fromJson(wrapped).array().at(0).toString());
                    // The next string at this level is a value, until a comma announces another
                    // key.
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
            // Commas inside arrays or at other depths do not introduce a wanted key.
            expectKey = !stack.isEmpty() && stack.back() == '{' && stack.size() == depth;
            break;
        default:
            break;
        }
    }
    return keys;
}

} // namespace ostrel::test
