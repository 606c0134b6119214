/*
 * A small HTTP server whose answers are decided by the test, including broken ones. Each
 * connection gathers its bytes until a whole request is there, which is then recorded and passed
 * to the handler. The answer it returns holds ready-made bytes and a kind, and the kind decides
 * how they are sent: at once, byte by byte, without end or not at all. Everything runs on signals,
 * so the thread needs a running event loop.
 */
#include "support/scripted_http_server.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace ostrel::testing {

// Returns the first match when a header is repeated. A missing header and an empty one look the
// same to the caller.
QByteArray RecordedRequest::header(const QByteArray &name) const {
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return QByteArray();
}

// Keeps the order of arrival and any duplicates; only the case is evened out.
QList<QByteArray> RecordedRequest::headerNames() const {
    QList<QByteArray> names;
    for (const auto &entry : headers)
        names.append(entry.first.toLower());
    return names;
}

static QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 422:
        return "Unprocessable Entity";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// Builds the complete response up front, with the length taken from the body. An empty content
// type leaves that header out.
ScriptedAnswer ScriptedAnswer::respond(int status, const QByteArray &body,
                                       const QByteArray &contentType) {
    QByteArray raw = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    if (!contentType.isEmpty())
        raw += "Content-Type: " + contentType + "\r\n";
    raw += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    raw += body;
    return {Kind::Respond, raw, {}};
}

// Promises 1000 bytes but carries only the 6 of the opening fragment, so the client keeps waiting
// for the rest.
ScriptedAnswer ScriptedAnswer::neverFinish(int status) {
    QByteArray raw = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) +
                     "\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n{\"id\":";
    return {Kind::NeverFinish, raw, {}};
}

ScriptedAnswer ScriptedAnswer::drop() {
    return {Kind::Drop, {}, {}};
}

ScriptedAnswer ScriptedAnswer::silent() {
    return {Kind::Silent, {}, {}};
}

ScriptedAnswer ScriptedAnswer::redirect(int status, const QByteArray &location) {
    return {Kind::Respond,
            "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) +
                "\r\nLocation: " + location + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
            {}};
}

// Borrows the bytes of a normal response, so the status line and headers trickle as well as the
// body.
ScriptedAnswer ScriptedAnswer::trickle(int status, const QByteArray &body) {
    return {Kind::Trickle, respond(status, body).raw, {}};
}

ScriptedAnswer ScriptedAnswer::endless(int status, const QByteArray &contentType,
                                       qint64 declaredLength) {
    QByteArray raw = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    if (!contentType.isEmpty())
        raw += "Content-Type: " + contentType + "\r\n";
    // A negative length leaves the header out, and the client then has to read until the
    // connection closes.
    if (declaredLength >= 0)
        raw += "Content-Length: " + QByteArray::number(declaredLength) + "\r\n";
    raw += "Connection: close\r\n\r\n";
    return {Kind::Endless, raw, {}};
}

ScriptedAnswer ScriptedAnswer::takeOverWith(TakeOverHandler handler) {
    ScriptedAnswer answer{Kind::TakeOver, {}, {}};
    answer.takeOver = std::move(handler);
    return answer;
}

ScriptedHttpServer::ScriptedHttpServer(const QHostAddress &address) {
    // A handler is set before listening starts, so a request that comes before the test has
    // scripted anything gets a 404.
    answerAlways(ScriptedAnswer::json(404, R"({"detail":"Not scripted."})"));
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            // As children of this object the sockets are deleted with it at the latest, which
            // keeps the captured pointers valid.
            socket->setParent(this);
            // Unfinished input is kept on the socket itself, so requests on parallel connections
            // do not mix.
            socket->setProperty("buffer", QByteArray());
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    m_server.listen(address, 0);
}

ScriptedHttpServer::~ScriptedHttpServer() = default;

QString ScriptedHttpServer::baseUrl() const {
    return QStringLiteral("http://%1:%2")
        .arg(m_server.serverAddress().toString())
        .arg(m_server.serverPort());
}

void ScriptedHttpServer::onReadyRead(QTcpSocket *socket) {
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    // The head may arrive in several pieces; until its blank line is seen, the bytes are put back
    // for the next call.
    if (headEnd < 0) {
        socket->setProperty("buffer", buffer);
        return;
    }
    RecordedRequest request;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    // "GET /songs HTTP/1.1" gives the method "GET" and the target "/songs". value() yields empty
    // strings when parts are missing.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        // Skips lines without a colon and lines with nothing before it.
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            contentLength = value.toLongLong();
    }
    // The 4 is the blank line's separator. With the head ending at 100 and a length of 20, the
    // buffer must hold 124 bytes; until then all of it is kept and the head is parsed again on the
    // next arrival.
    if (buffer.size() - (headEnd + 4) < contentLength) {
        socket->setProperty("buffer", buffer);
        return;
    }
    request.body = buffer.mid(headEnd + 4, contentLength);
    socket->setProperty("buffer", QByteArray());
    // Recorded before the answer is chosen, so requests that are dropped or left silent are listed
    // too.
    m_requests.append(request);

    const ScriptedAnswer answer = m_handler(request);
    switch (answer.kind) {
    case ScriptedAnswer::Kind::Respond:
        socket->write(answer.raw);
        // Closes only after the pending bytes have been written, so the response is not cut short.
        socket->disconnectFromHost();
        break;
    case ScriptedAnswer::Kind::NeverFinish:
        socket->write(answer.raw);
        // The connection stays open on purpose: closing it would end the client's wait.
        socket->flush();
        break;
    case ScriptedAnswer::Kind::Drop:
        // Closes at once without sending anything, so the client sees a broken connection in place
        // of a response.
        socket->abort();
        break;
    case ScriptedAnswer::Kind::Silent:
        break;
    case ScriptedAnswer::Kind::Trickle: {
        // The timer belongs to the socket and dies with it. The position is shared because the
        // lambda outlives this call, and the bytes are copied for the same reason.
        auto *timer = new QTimer(socket);
        auto sent = std::make_shared<qsizetype>(0);
        connect(timer, &QTimer::timeout, socket, [socket, timer, sent, raw = answer.raw] {
            if (*sent >= raw.size() || socket->state() != QAbstractSocket::ConnectedState) {
                timer->stop();
                return;
            }
            socket->write(raw.mid((*sent)++, 1));
        });
        // One byte every 20 ms, so a response of 100 bytes takes about two seconds.
        timer->start(20);
        break;
    }
    case ScriptedAnswer::Kind::TakeOver:
        // From here the handler alone reads the socket; otherwise later bytes would be taken as a
        // new request.
        disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
        answer.takeOver(socket, request);
        break;
    case ScriptedAnswer::Kind::Endless: {
        socket->write(answer.raw);
        // Topped up whenever the client has taken most of what was written.
        const QByteArray filler(256 * 1024, ' ');
        const auto topUp = [this, socket, filler] {
            // More is added only while less than one filler is waiting. With 200 KiB pending
            // another 256 KiB go in, making 456, so the queue stays below 512 KiB when the client
            // reads slowly.
            if (socket->state() == QAbstractSocket::ConnectedState &&
                socket->bytesToWrite() < filler.size()) {
                socket->write(filler);
                // Counts what was queued for sending, which can be more than the client has
                // received.
                m_endlessBytes += filler.size();
            }
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
        // The first call starts the chain; after it, each bytesWritten signal leads to the next
        // check.
        topUp();
        break;
    }
    }
}

// A catalogue page with a single song. Both paths go in exactly as given, so a test decides where
// the client will look for the audio and the cover.
QByteArray oneSongPage(const QString &songPath, const QString &coverPath) {
    const QJsonObject song{
        {QStringLiteral("id"), QStringLiteral("s1")},
        {QStringLiteral("song_url"), songPath},
        {QStringLiteral("thumbnail_url"), coverPath},
        {QStringLiteral("artist"), QStringLiteral("Someone")},
        {QStringLiteral("song_name"), QStringLiteral("Something")},
        {QStringLiteral("hex_code"), QStringLiteral("1db954")},
        {QStringLiteral("created_at"), QStringLiteral("2024-05-01T10:00:00Z")},
        {QStringLiteral("is_favorite"), true},
    };
    return QJsonDocument(QJsonObject{{QStringLiteral("items"), QJsonArray{song}}}).toJson();
}

} // namespace ostrel::testing
