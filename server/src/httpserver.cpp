#include "httpserver.h"

#include "jsonwriter.h"

#include <QTcpSocket>

namespace ostrel {

namespace {

constexpr qint64 kReadBufferBytes = 256 * 1024;
constexpr qint64 kFileChunkBytes = 256 * 1024;

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 411:
        return "Length Required";
    case 413:
        return "Content Too Large";
    case 415:
        return "Unsupported Media Type";
    case 416:
        return "Range Not Satisfiable";
    case 422:
        return "Unprocessable Content";
    case 426:
        return "Upgrade Required";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    case 507:
        return "Insufficient Storage";
    default:
        return "Status";
    }
}

bool statusHasBody(int status) {
    return status >= 200 && status != 204 && status != 304;
}

} // namespace

HttpResponse HttpResponse::json(int status, QByteArray body) {
    HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    r.headers.emplace_back("Content-Type", "application/json");
    return r;
}

HttpResponse HttpResponse::error(int status, const QString &detail) {
    return json(status, detailJson(detail));
}

HttpResponse HttpResponse::noContent() {
    HttpResponse r;
    r.status = 204;
    return r;
}

HttpResponse &HttpResponse::header(QByteArray name, QByteArray value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

Responder::Responder(HttpConnection *connection, quint64 serial)
    : connection_(connection)
    , serial_(serial) {}

void Responder::send(HttpResponse response) const {
    if (connection_)
        connection_->send(serial_, std::move(response));
}

HttpServer::HttpServer(HttpHandler *handler, QString spoolDir, QObject *parent)
    : QObject(parent)
    , handler_(handler)
    , spoolDir_(std::move(spoolDir)) {
    connect(&server_, &QTcpServer::pendingConnectionAvailable, this,
            &HttpServer::acceptConnections);
}

HttpServer::~HttpServer() {
    // Connections count themselves out of this server, so they go while it is whole.
    qDeleteAll(findChildren<HttpConnection *>(Qt::FindDirectChildrenOnly));
}

bool HttpServer::listen(const QHostAddress &address, quint16 port) {
    return server_.listen(address, port);
}

void HttpServer::acceptConnections() {
    while (QTcpSocket *socket = server_.nextPendingConnection()) {
        if (connections_ >= limits_.maxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        new HttpConnection(this, socket);
    }
}

HttpConnection::HttpConnection(HttpServer *server, QTcpSocket *socket)
    : QObject(server)
    , server_(server)
    , socket_(socket) {
    ++server_->connections_;
    socket_->setParent(this);
    socket_->setReadBufferSize(kReadBufferBytes);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &HttpConnection::closeNow);
    connect(socket_, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(socket_, &QTcpSocket::bytesWritten, this, [this] {
        if (state_ == State::Writing)
            pumpFile();
    });
    connect(socket_, &QTcpSocket::disconnected, this, &HttpConnection::closeNow);
    armTimer(server_->limits_.idleTimeoutMs);
    if (socket_->bytesAvailable() > 0)
        onReadyRead();
}

HttpConnection::~HttpConnection() {
    --server_->connections_;
}

void HttpConnection::armTimer(int ms) {
    timer_.start(ms);
}

void HttpConnection::closeNow() {
    if (state_ == State::Closed && socket_->state() == QAbstractSocket::UnconnectedState) {
        deleteLater();
        return;
    }
    state_ = State::Closed;
    timer_.stop();
    socket_->disconnect(this);
    socket_->abort();
    file_.reset();
    deleteLater();
}

void HttpConnection::onReadyRead() {
    switch (state_) {
    case State::ReadingHead:
        readHead();
        break;
    case State::ReadingBody:
        readBody();
        break;
    case State::Draining:
        drain();
        break;
    // A pipelined request waits in the socket (bounded by its read buffer) until the
    // current response is out.
    case State::Handling:
    case State::Writing:
    case State::Closed:
        break;
    }
}

void HttpConnection::readHead() {
    // Reading inside a transaction lets a WebSocket handshake be given back unread.
    if (buffer_.isEmpty() && !socket_->isTransactionStarted()) {
        socket_->startTransaction();
        headTransaction_ = true;
    }
    buffer_ += socket_->readAll();
    if (buffer_.isEmpty())
        return;

    HttpRequestHead head;
    const HeadParseResult parsed = parseRequestHead(buffer_, server_->limits_.maxHeadBytes, head);
    if (parsed.status == HeadStatus::Incomplete) {
        armTimer(server_->limits_.idleTimeoutMs);
        return;
    }
    const bool fromTransaction = headTransaction_;
    if (headTransaction_) {
        headTransaction_ = false;
        if (parsed.status == HeadStatus::Complete && head.isWebSocketUpgrade()) {
            if (auto refusal = server_->handler_->checkUpgrade(head)) {
                socket_->commitTransaction();
                buffer_.clear();
                request_ = HttpRequest{std::move(head), {}, {}, 0};
                refuse(std::move(*refusal), true);
                return;
            }
            socket_->rollbackTransaction();
            timer_.stop();
            state_ = State::Closed;
            socket_->disconnect(this);
            socket_->setReadBufferSize(0);
            socket_->setParent(nullptr);
            QTcpSocket *socket = socket_;
            Q_EMIT server_->webSocketUpgrade(socket);
            deleteLater();
            return;
        }
        socket_->commitTransaction();
    }

    started_.start();
    if (parsed.status == HeadStatus::TooLarge) {
        request_ = HttpRequest{};
        refuse(HttpResponse::error(431, QStringLiteral("Request headers are too large.")), true);
        return;
    }
    if (parsed.status == HeadStatus::Invalid) {
        request_ = HttpRequest{};
        refuse(HttpResponse::error(400, parsed.error), true);
        return;
    }
    if (head.isWebSocketUpgrade() && !fromTransaction) {
        request_ = HttpRequest{std::move(head), {}, {}, 0};
        refuse(HttpResponse::error(
                   400, QStringLiteral("A WebSocket handshake must open its own connection.")),
               true);
        return;
    }
    buffer_.remove(0, parsed.consumed);
    request_ = HttpRequest{std::move(head), {}, {}, 0};
    startRequest();
}

void HttpConnection::startRequest() {
    const HttpRequestHead &head = request_.head;
    keepAlive_ = head.keepAlive();
    closeAfterResponse_ = !keepAlive_;
    if (head.chunked) {
        refuse(HttpResponse::error(
            411, QStringLiteral("Chunked request bodies are not accepted; send Content-Length.")));
        return;
    }
    BodyPlan plan = server_->handler_->planBody(head);
    if (plan.refusal) {
        refuse(std::move(*plan.refusal));
        return;
    }
    const qint64 length = head.contentLength.value_or(0);
    if (length > plan.maxBytes) {
        refuse(HttpResponse::error(413, QStringLiteral("The request body is too large.")));
        return;
    }
    bodyRemaining_ = length;
    if (length > 0 && plan.spoolToFile) {
        auto file =
            std::make_shared<QTemporaryFile>(server_->spoolDir_ + QStringLiteral("/upload-XXXXXX"));
        if (!file->open()) {
            refuse(HttpResponse::error(507, QStringLiteral("The server cannot store the upload.")));
            return;
        }
        request_.bodyFile = std::move(file);
    } else if (length > 0) {
        request_.body.reserve(length);
    }
    if (length > 0 && head.header("expect").compare("100-continue", Qt::CaseInsensitive) == 0)
        socket_->write("HTTP/1.1 100 Continue\r\n\r\n");
    state_ = State::ReadingBody;
    readBody();
}

void HttpConnection::readBody() {
    auto consume = [this](const QByteArray &chunk) -> bool {
        if (chunk.isEmpty())
            return true;
        request_.bodySize += chunk.size();
        bodyRemaining_ -= chunk.size();
        if (request_.bodyFile)
            return request_.bodyFile->write(chunk) == chunk.size();
        request_.body += chunk;
        return true;
    };
    bool ok = true;
    if (!buffer_.isEmpty()) {
        const qint64 n = std::min<qint64>(bodyRemaining_, buffer_.size());
        ok = consume(buffer_.first(n));
        buffer_.remove(0, n);
    }
    while (ok && bodyRemaining_ > 0 && socket_->bytesAvailable() > 0)
        ok = consume(socket_->read(std::min<qint64>(bodyRemaining_, kReadBufferBytes)));
    if (!ok) {
        request_.bodyFile.reset();
        refuse(HttpResponse::error(507, QStringLiteral("The server cannot store the upload.")),
               true);
        return;
    }
    if (bodyRemaining_ > 0) {
        armTimer(server_->limits_.idleTimeoutMs);
        return;
    }
    if (request_.bodyFile && !request_.bodyFile->flush()) {
        request_.bodyFile.reset();
        refuse(HttpResponse::error(507, QStringLiteral("The server cannot store the upload.")),
               true);
        return;
    }
    dispatch();
}

void HttpConnection::dispatch() {
    timer_.stop();
    state_ = State::Handling;
    const Responder responder(this, ++serial_);
    server_->handler_->handle(std::move(request_), responder);
}

void HttpConnection::refuse(HttpResponse response, bool malformed) {
    // The request's body, if any, is unwanted: answer now, read and drop what the client
    // still sends so it sees the answer instead of a reset, then close. Without a body
    // the connection can stay open.
    if (state_ != State::ReadingBody)
        bodyRemaining_ = request_.head.chunked ? 0 : request_.head.contentLength.value_or(0);
    const qint64 buffered = std::min<qint64>(bodyRemaining_, buffer_.size());
    buffer_.remove(0, buffered);
    bodyRemaining_ -= buffered;
    if (malformed || request_.head.chunked || bodyRemaining_ > 0) {
        response.closeConnection = true;
        buffer_.clear();
    }
    request_.bodyFile.reset();
    state_ = State::Handling;
    ++serial_;
    send(serial_, std::move(response));
}

void HttpConnection::send(quint64 serial, HttpResponse response) {
    if (state_ != State::Handling || serial != serial_)
        return;
    writeResponse(std::move(response));
}

void HttpConnection::writeResponse(HttpResponse response) {
    status_ = response.status;
    if (response.closeConnection)
        closeAfterResponse_ = true;
    const bool isHead = request_.head.method == "HEAD";
    const bool fromFile = !response.filePath.isEmpty();
    const qint64 length = fromFile ? response.fileLength : response.body.size();

    if (fromFile && !isHead && length > 0) {
        file_ = std::make_unique<QFile>(response.filePath);
        if (!file_->open(QIODevice::ReadOnly) || !file_->seek(response.fileOffset)) {
            file_.reset();
            response = HttpResponse::error(500, QStringLiteral("The file cannot be read."));
            writeResponse(std::move(response));
            return;
        }
        fileRemaining_ = length;
    }

    QByteArray head;
    head.reserve(256 + response.body.size());
    head += "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
            reasonPhrase(response.status) + "\r\n";
    for (const auto &[name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    head += "X-Content-Type-Options: nosniff\r\n";
    if (statusHasBody(response.status))
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    if (closeAfterResponse_)
        head += "Connection: close\r\n";
    else if (request_.head.minorVersion == 0)
        head += "Connection: keep-alive\r\n";
    head += "\r\n";
    if (!isHead && !fromFile && statusHasBody(response.status))
        head += response.body;
    socket_->write(head);

    if (server_->logRequests_) {
        qInfo("%s %s %d %lld ms", request_.head.method.constData(),
              qPrintable(request_.head.path.isEmpty() ? QStringLiteral("-") : request_.head.path),
              status_, static_cast<long long>(started_.isValid() ? started_.elapsed() : 0));
    }
    state_ = State::Writing;
    armTimer(server_->limits_.idleTimeoutMs);
    pumpFile();
}

void HttpConnection::pumpFile() {
    while (file_ && fileRemaining_ > 0 && socket_->bytesToWrite() < kFileChunkBytes) {
        const QByteArray chunk = file_->read(std::min(fileRemaining_, kFileChunkBytes));
        if (chunk.isEmpty()) {
            closeNow(); // the file shrank under us; the length already went out
            return;
        }
        fileRemaining_ -= chunk.size();
        socket_->write(chunk);
        armTimer(server_->limits_.idleTimeoutMs);
    }
    if (file_ && fileRemaining_ > 0)
        return;
    file_.reset();
    finishResponse();
}

void HttpConnection::finishResponse() {
    request_ = HttpRequest{};
    if (closeAfterResponse_) {
        if (bodyRemaining_ > 0) {
            state_ = State::Draining;
            armTimer(server_->limits_.drainTimeoutMs);
            drain();
            return;
        }
        state_ = State::Closed;
        armTimer(server_->limits_.idleTimeoutMs); // a peer that never reads still goes
        socket_->disconnect(this);
        connect(socket_, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        socket_->disconnectFromHost();
        if (socket_->state() == QAbstractSocket::UnconnectedState)
            deleteLater();
        return;
    }
    state_ = State::ReadingHead;
    armTimer(server_->limits_.idleTimeoutMs);
    if (!buffer_.isEmpty() || socket_->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &HttpConnection::onReadyRead, Qt::QueuedConnection);
}

void HttpConnection::drain() {
    while (bodyRemaining_ > 0 && socket_->bytesAvailable() > 0)
        bodyRemaining_ -= socket_->read(std::min<qint64>(bodyRemaining_, kReadBufferBytes)).size();
    if (bodyRemaining_ > 0)
        return;
    finishResponse();
}

} // namespace ostrel
