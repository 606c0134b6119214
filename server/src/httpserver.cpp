/*
 * Accepts plain or TLS sockets and runs a state machine for each connection. It goes from
 * ReadingHead through ReadingBody, Handling and Writing back to ReadingHead, or through Draining,
 * where a refused body is still arriving, to Closed. Socket signals and one timer per connection
 * drive it. The handler answers through a Responder whose serial must match the current request,
 * so late or second answers are dropped. A WebSocket handshake leaves this path: its bytes go back
 * into the socket, which is then passed on by signal. The server counts slots in total and per
 * address, and emits drained once shutdown has ended the last connection.
 */
#include "httpserver.h"

#include "jsonwriter.h"
#include "validation.h"

#include <QDateTime>
#include <QSslSocket>
#include <QTcpSocket>

namespace ostrel {

namespace {

// Bounds what a socket holds unread, and also how much of a body one read takes.
constexpr qint64 kReadBufferBytes = 256 * 1024;
// Serves both as the size of one file read and as the unsent amount at which pumpFile stops
// reading.
constexpr qint64 kFileChunkBytes = 256 * 1024;
// QWebSocketServer drops larger handshakes without a word, so they are answered here.
constexpr qsizetype kMaxHandshakeHeadBytes = 8 * 1024;
constexpr int kMaxHandshakeHeaderLines = 90;
constexpr int kAcceptPauseMs = 500;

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
    case 421:
        return "Misdirected Request";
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
    case 429:
        return "Too Many Requests";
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

// HTTP allows no body for 1xx, 204 and 304, so writeResponse leaves out both the body and
// Content-Length for them.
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

// Appends without looking for the same name, so a header added twice is sent twice.
HttpResponse &HttpResponse::header(QByteArray name, QByteArray value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

// The serial ties the answer to one request. The flag is shared, so it can still be read after the
// connection is deleted.
Responder::Responder(HttpConnection *connection, quint64 serial,
                     std::shared_ptr<std::atomic_bool> gone)
    : connection_(connection)
    , serial_(serial)
    , gone_(std::move(gone)) {}

void Responder::send(HttpResponse response) const {
    if (connection_)
        connection_->send(serial_, std::move(response));
}

// The stock path would create a plain QTcpSocket, so TLS needs its own socket here. The handshake
// starts later, in the HttpConnection constructor.
void HttpListener::incomingConnection(qintptr descriptor) {
    if (!usesTls()) {
        QTcpServer::incomingConnection(descriptor);
        return;
    }
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setSslConfiguration(tls_);
    addPendingConnection(socket);
}

HttpServer::HttpServer(HttpHandler *handler, QString spoolDir, QObject *parent)
    : QObject(parent)
    , handler_(handler)
    , spoolDir_(std::move(spoolDir)) {
    connect(&server_, &QTcpServer::pendingConnectionAvailable, this,
            &HttpServer::acceptConnections);
    connect(&server_, &QTcpServer::acceptError, this, &HttpServer::onAcceptError);
}

HttpServer::~HttpServer() {
    shuttingDown_ = false; // nothing is waiting for drained() any more
    // Connections count themselves out of this server, so they go while it is whole.
    qDeleteAll(findChildren<HttpConnection *>(Qt::FindDirectChildrenOnly));
}

bool HttpServer::listen(const QHostAddress &address, quint16 port) {
    return server_.listen(address, port);
}

void HttpServer::acceptConnections() {
    while (QTcpSocket *socket = server_.nextPendingConnection()) {
        if (!makeRoomFor(socket->peerAddress())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The server owns it as a child object; findChildren is how the connections are found
        // again, and each one deletes itself.
        new HttpConnection(this, socket);
    }
}

void HttpServer::onAcceptError(QAbstractSocket::SocketError error) {
    if (error != QAbstractSocket::SocketResourceError)
        return;
    // Out of descriptors: retrying at once would spin; wait for connections to end.
    if (!loggedDescriptorShortage_) {
        qWarning("Out of file descriptors: accepting paused while connections end.");
        loggedDescriptorShortage_ = true;
    }
    server_.pauseAccepting();
    // The port stays open during the pause. By the time it ends shutDown may have closed the
    // server, hence the check.
    QTimer::singleShot(kAcceptPauseMs, this, [this] {
        if (server_.isListening())
            server_.resumeAccepting();
    });
}

// Works in three steps: stop accepting and let each connection wind down, refuse unfinished
// uploads at half the grace time, and cut what is left at its end. With graceMs at 10000 these
// come at 0, 5 and 10 seconds. A second call does nothing.
void HttpServer::shutDown(int graceMs) {
    if (shuttingDown_)
        return;
    shuttingDown_ = true;
    server_.close();
    for (HttpConnection *c : findChildren<HttpConnection *>(Qt::FindDirectChildrenOnly))
        c->beginShutdown();
    QTimer::singleShot(graceMs / 2, this, [this] {
        for (HttpConnection *c : findChildren<HttpConnection *>(Qt::FindDirectChildrenOnly)) {
            if (c->state_ == HttpConnection::State::ReadingBody)
                c->refuseUnfinishedUpload();
        }
    });
    QTimer::singleShot(graceMs, this, [this] {
        for (HttpConnection *c : findChildren<HttpConnection *>(Qt::FindDirectChildrenOnly))
            c->closeNow();
    });
    emitDrainedIfDone(); // nothing may have been open at all
}

// Called from the HttpConnection destructor, so liveConnections_ counts objects that still exist,
// while connections_ counts slots, which are given back earlier.
void HttpServer::connectionEnded() {
    --liveConnections_;
    emitDrainedIfDone();
}

void HttpServer::emitDrainedIfDone() {
    if (shuttingDown_ && liveConnections_ == 0 && !drainedSent_) {
        drainedSent_ = true;
        // Goes through the event loop so that drained is not emitted from inside a destructor or
        // from shutDown itself.
        QTimer::singleShot(0, this, &HttpServer::drained);
    }
}

bool HttpServer::makeRoomFor(const QHostAddress &address) {
    const bool addressFull = perAddress_.value(address) >= limits_.maxConnectionsPerAddress;
    if (connections_ < limits_.maxConnections && !addressFull)
        return true;
    // A newcomer displaces the connection that has waited longest for a request head, so
    // idle or trickling sockets cannot hold every slot.
    HttpConnection *oldest = nullptr;
    for (HttpConnection *c : findChildren<HttpConnection *>(Qt::FindDirectChildrenOnly)) {
        // When the address itself is full, only closing one of its own connections helps. Those
        // that have already given their slot back would free nothing.
        if (!c->counted_ || !c->waitingForRequest() || (addressFull && c->peer_ != address))
            continue;
        if (!oldest || c->waitingSinceMs_ < oldest->waitingSinceMs_)
            oldest = c;
    }
    if (!oldest)
        return false;
    // closeNow gives the slot back at once, ahead of the deferred deletion, so the counts below
    // are already up to date.
    oldest->closeNow();
    return connections_ < limits_.maxConnections &&
           perAddress_.value(address) < limits_.maxConnectionsPerAddress;
}

void HttpServer::countIn(const QHostAddress &address) {
    ++connections_;
    ++perAddress_[address];
}

void HttpServer::countOut(const QHostAddress &address) {
    --connections_;
    auto it = perAddress_.find(address);
    // Dropping entries at zero keeps the map from growing with every address that ever connected.
    if (it != perAddress_.end() && --*it <= 0)
        perAddress_.erase(it);
}

void HttpServer::trackUpgraded(QTcpSocket *socket, const QHostAddress &address) {
    countIn(address);
    // The slot goes back as soon as the socket closes. The WebSocket layer drops every
    // connection to the socket's own signals before it destroys it, so its destruction is
    // seen through a child object instead.
    auto counted = std::make_shared<bool>(true);
    const auto giveBack = [this, address, counted] {
        if (std::exchange(*counted, false))
            countOut(address);
    };
    // Either signal may come first; the shared flag makes the slot go back only once.
    connect(socket, &QAbstractSocket::disconnected, this, giveBack);
    connect(new QObject(socket), &QObject::destroyed, this, giveBack);
    // A socket that has already closed will not emit disconnected again.
    if (socket->state() == QAbstractSocket::UnconnectedState)
        giveBack();
}

// Heads without a Host header pass, and so does everything while no check is set.
bool HttpServer::hostAllowed(const HttpRequestHead &head) const {
    if (!hostCheck_ || !head.hasHeader("host"))
        return true;
    return hostCheck_(head.header("host"));
}

HttpConnection::HttpConnection(HttpServer *server, QTcpSocket *socket)
    : QObject(server)
    , server_(server)
    , socket_(socket)
    , peer_(socket->peerAddress()) {
    // Two counts with different ends: this one falls in the destructor, the slot taken by countIn
    // falls in release.
    ++server_->liveConnections_;
    server_->countIn(peer_);
    counted_ = true;
    waitingSinceMs_ = QDateTime::currentMSecsSinceEpoch();
    // The socket is now deleted with the connection, except after an upgrade, which takes it out
    // again.
    socket_->setParent(this);
    socket_->setReadBufferSize(kReadBufferBytes);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &HttpConnection::onTimeout);
    connect(socket_, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(socket_, &QTcpSocket::bytesWritten, this, &HttpConnection::onBytesWritten);
    connect(socket_, &QTcpSocket::disconnected, this, &HttpConnection::closeNow);
    if (auto *tls = qobject_cast<QSslSocket *>(socket_)) {
        // Encrypted bytes leave later than bytesWritten says; back-pressure waits for them.
        connect(tls, &QSslSocket::encryptedBytesWritten, this, &HttpConnection::onBytesWritten);
        // A failed handshake or a broken record ends the connection; nothing is ignored.
        connect(tls, &QSslSocket::sslErrors, this, &HttpConnection::closeNow);
        connect(tls, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            if (error != QAbstractSocket::RemoteHostClosedError)
                closeNow();
        });
        // A client that never finishes the handshake is cut off like a slow request head.
        connect(tls, &QSslSocket::encrypted, this, [this] {
            if (state_ == State::ReadingHead && buffer_.isEmpty())
                armTimer(server_->limits_.idleTimeoutMs);
        });
        // Runs during the handshake; the encrypted signal above then switches to the idle timeout
        // if no head has begun.
        armTimer(server_->limits_.headTimeoutMs);
        tls->startServerEncryption();
        return;
    }
    armTimer(server_->limits_.idleTimeoutMs);
    // These bytes may have arrived before readyRead was connected, and no further signal need
    // follow for them.
    if (socket_->bytesAvailable() > 0)
        onReadyRead();
}

// With TLS, data waits in two places: plain bytes not yet encrypted, and encrypted bytes not yet
// sent. Counting only the first would let output pile up in the second.
qint64 HttpConnection::unsentBytes() const {
    qint64 bytes = socket_->bytesToWrite();
    if (auto *tls = qobject_cast<const QSslSocket *>(socket_))
        bytes += tls->encryptedBytesToWrite();
    return bytes;
}

HttpConnection::~HttpConnection() {
    release();
    server_->connectionEnded();
}

// Runs from closeNow, from the upgrade and again from the destructor; counted_ makes sure the slot
// is returned once.
void HttpConnection::release() {
    gone_->store(true);
    if (counted_) {
        counted_ = false;
        server_->countOut(peer_);
    }
}

// A connection paused for output still has answers on their way, so it does not count as idle and
// is not displaced.
bool HttpConnection::waitingForRequest() const {
    return state_ == State::ReadingHead && !pausedForOutput_;
}

// The request is moved into the handler, so what writeResponse and logRequest need later is copied
// out first.
void HttpConnection::rememberHead(const HttpRequestHead &head) {
    method_ = head.method;
    path_ = head.path;
    minorVersion_ = head.minorVersion;
}

void HttpConnection::armTimer(int ms) {
    timer_.start(ms);
}

// What a timeout means depends on the state: a partial head gets a 408, a body is judged by its
// pace, and anything else is closed without an answer.
void HttpConnection::onTimeout() {
    if (state_ == State::ReadingHead && !buffer_.isEmpty() && !pausedForOutput_) {
        // Ends the transaction so the bytes read count as consumed and are not kept for a
        // rollback.
        if (headTransaction_) {
            headTransaction_ = false;
            socket_->commitTransaction();
        }
        // An empty request gives refuse no body length to wait for, and the log no path.
        request_ = HttpRequest{};
        refuse(HttpResponse::error(408, QStringLiteral("The request head took too long.")), true);
        return;
    }
    if (state_ == State::ReadingBody) {
        // At 1000 bytes per second and a window of 5000 ms, 5000 bytes must have arrived since the
        // window began. A body that keeps up gets a new window each time, so a large upload has no
        // total limit here.
        const qint64 wanted =
            server_->limits_.minBodyBytesPerSecond * server_->limits_.bodyWindowMs / 1000;
        if (request_.bodySize - bodyWindowStart_ >= wanted) {
            bodyWindowStart_ = request_.bodySize;
            armTimer(server_->limits_.bodyWindowMs);
            return;
        }
        request_.bodyFile.reset();
        refuse(HttpResponse::error(408, QStringLiteral("The request body arrives too slowly.")),
               true);
        return;
    }
    closeNow();
}

// While writing, room in the socket means more of the file can go out. Otherwise it matters only
// to a connection that readHead paused, which resumes once enough has been sent.
void HttpConnection::onBytesWritten() {
    if (state_ == State::Writing) {
        pumpFile();
        return;
    }
    if (pausedForOutput_ && unsentBytes() <= server_->limits_.maxUnsentBytes) {
        pausedForOutput_ = false;
        armTimer(buffer_.isEmpty() ? server_->limits_.idleTimeoutMs
                                   : server_->limits_.headTimeoutMs);
        onReadyRead();
    } else if (pausedForOutput_) {
        armTimer(server_->limits_.idleTimeoutMs); // still reading, only slowly
    }
}

// A connection that closeWhenSent has marked Closed but whose socket is still open passes the
// first test and is aborted here. That is how its timer ends a peer that does not read.
void HttpConnection::closeNow() {
    if (state_ == State::Closed && socket_->state() == QAbstractSocket::UnconnectedState) {
        deleteLater();
        return;
    }
    state_ = State::Closed;
    timer_.stop();
    // Comes before abort, whose disconnected signal would otherwise call closeNow again.
    socket_->disconnect(this);
    socket_->abort();
    file_.reset();
    release();
    // Deletion is deferred because the call may come from one of the socket's own signals.
    deleteLater();
}

void HttpConnection::closeWhenSent() {
    state_ = State::Closed;
    armTimer(server_->limits_.idleTimeoutMs); // a peer that never reads still goes
    // Cuts only the socket's signals; the timer stays connected and can still end in closeNow.
    socket_->disconnect(this);
    connect(socket_, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    // Qt closes only after the pending bytes are written, unlike abort, which drops them.
    socket_->disconnectFromHost();
    // A socket that was already unconnected emits no signal, so the deletion has to be asked for
    // here.
    if (socket_->state() == QAbstractSocket::UnconnectedState)
        deleteLater();
}

// A request being read or handled may finish, and so may an answer held in memory; connections
// waiting for a head and file streams end now.
void HttpConnection::beginShutdown() {
    // Whatever is under way now is the connection's last request.
    closeAfterResponse_ = true;
    if (state_ == State::ReadingHead)
        closeWhenSent(); // answers a pipelining client has not read yet still go out
    // Media streams can last as long as the song; players pick them up again with a
    // range request, so they do not hold the shutdown.
    else if (state_ == State::Writing && file_)
        closeNow();
}

void HttpConnection::refuseUnfinishedUpload() {
    // The client may send it again to the next run of the server; reading on lets it see
    // this answer instead of a reset.
    request_.bodyFile.reset();
    refuse(HttpResponse::error(503, QStringLiteral("The server is shutting down."))
               .header("Retry-After", "10"));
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
    // A client that pipelines requests without reading the answers waits here, so its
    // answers cannot pile up in memory.
    if (unsentBytes() > server_->limits_.maxUnsentBytes) {
        pausedForOutput_ = true;
        return;
    }
    // Reading inside a transaction lets a WebSocket handshake be given back unread.
    if (buffer_.isEmpty() && !socket_->isTransactionStarted()) {
        socket_->startTransaction();
        headTransaction_ = true;
    }
    // Bytes left over from an earlier request do not count as first; finishResponse has already
    // set the deadline for them.
    const bool firstBytes = buffer_.isEmpty();
    // No more than one head's worth is taken in, whatever the client has queued.
    const qsizetype room = server_->limits_.maxHeadBytes + 1 - buffer_.size();
    // The one byte above the limit matters: at exactly maxHeadBytes an unfinished head would stay
    // Incomplete and not become TooLarge.
    if (room > 0)
        buffer_ += socket_->read(room);
    if (buffer_.isEmpty())
        return;

    HttpRequestHead head;
    const HeadParseResult parsed = parseRequestHead(buffer_, server_->limits_.maxHeadBytes, head);
    if (parsed.status == HeadStatus::Incomplete) {
        // The deadline runs from the head's first byte; trickling does not extend it.
        if (firstBytes)
            armTimer(server_->limits_.headTimeoutMs);
        return;
    }
    // Comes before the upgrade branch, so a handshake for a foreign host gets a 421 as well.
    if (parsed.status == HeadStatus::Complete && !server_->hostAllowed(head)) {
        if (headTransaction_) {
            headTransaction_ = false;
            socket_->commitTransaction();
        }
        started_.start();
        buffer_.clear();
        request_ = HttpRequest{std::move(head), {}, {}, 0, peer_};
        refuse(
            HttpResponse::error(421, QStringLiteral("The Host header does not name this server.")),
            true);
        return;
    }
    // Kept because the flag is cleared just below, while the check for pipelined handshakes still
    // needs to know.
    const bool fromTransaction = headTransaction_;
    if (headTransaction_) {
        headTransaction_ = false;
        if (parsed.status == HeadStatus::Complete && head.isWebSocketUpgrade() &&
            (parsed.consumed > kMaxHandshakeHeadBytes ||
             qsizetype(head.headers.size()) > kMaxHandshakeHeaderLines)) {
            socket_->commitTransaction();
            started_.start();
            buffer_.clear();
            request_ = HttpRequest{std::move(head), {}, {}, 0, peer_};
            refuse(HttpResponse::error(431, QStringLiteral("Request headers are too large.")),
                   true);
            return;
        }
        if (parsed.status == HeadStatus::Complete && head.isWebSocketUpgrade()) {
            // The handler can turn the handshake down while the connection can still send an
            // ordinary HTTP answer.
            if (auto refusal = server_->handler_->checkUpgrade(head)) {
                socket_->commitTransaction();
                buffer_.clear();
                request_ = HttpRequest{std::move(head), {}, {}, 0, peer_};
                refuse(std::move(*refusal), true);
                return;
            }
            // Puts the handshake back into the socket so that the WebSocket layer reads it from
            // its first byte; the copy in buffer_ is abandoned.
            socket_->rollbackTransaction();
            started_.start();
            rememberHead(head);
            status_ = 101;
            logRequest();
            timer_.stop();
            state_ = State::Closed;
            // From here the socket must be free of this object: no signals to it, no read limit,
            // and no parent, or deleteLater below would take the socket along.
            socket_->disconnect(this);
            socket_->setReadBufferSize(0);
            socket_->setParent(nullptr);
            QTcpSocket *socket = socket_;
            // The slot is released before trackUpgraded takes it again, so the address is not
            // counted twice. Tracking comes before the signal, so a receiver that closes the
            // socket at once is counted out correctly.
            release();
            server_->trackUpgraded(socket, peer_);
            Q_EMIT server_->webSocketUpgrade(socket);
            deleteLater();
            return;
        }
        socket_->commitTransaction();
    }

    // The logged time thus starts when the head is complete or refused, and leaves out the wait
    // for it.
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
    // The bytes of this handshake came in behind an earlier request, outside a transaction, so
    // they cannot be given back to the socket.
    if (head.isWebSocketUpgrade() && !fromTransaction) {
        request_ = HttpRequest{std::move(head), {}, {}, 0, peer_};
        refuse(HttpResponse::error(
                   400, QStringLiteral("A WebSocket handshake must open its own connection.")),
               true);
        return;
    }
    // What remains is the start of the body or the next pipelined request.
    buffer_.remove(0, parsed.consumed);
    request_ = HttpRequest{std::move(head), {}, {}, 0, peer_};
    startRequest();
}

// Makes every decision that needs only the head before it takes in the body: chunked coding, the
// handler's plan, the size, then the storage.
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
    bodyWatch_ = std::move(plan.watch);
    if (length > 0 && plan.spoolToFile) {
        // QTemporaryFile removes its file when the last shared owner lets go, so the resets on the
        // failure paths are the clean-up.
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
    // Sent only after the refusals above, so a client that waits for it does not send a body
    // nobody wants.
    if (length > 0 && head.header("expect").compare("100-continue", Qt::CaseInsensitive) == 0)
        socket_->write("HTTP/1.1 100 Continue\r\n\r\n");
    state_ = State::ReadingBody;
    bodyWindowStart_ = 0;
    armTimer(server_->limits_.bodyWindowMs);
    // Called without a body too: with nothing remaining it goes straight on to dispatch.
    readBody();
}

void HttpConnection::readBody() {
    std::optional<HttpResponse> watched;
    // Returns false only when the file write falls short. The watch sees each chunk before it is
    // stored, and an answer from it ends the loop below.
    auto consume = [this, &watched](const QByteArray &chunk) -> bool {
        if (chunk.isEmpty())
            return true;
        request_.bodySize += chunk.size();
        bodyRemaining_ -= chunk.size();
        if (bodyWatch_)
            watched = bodyWatch_(chunk);
        if (request_.bodyFile)
            return request_.bodyFile->write(chunk) == chunk.size();
        request_.body += chunk;
        return true;
    };
    bool ok = true;
    if (!buffer_.isEmpty()) {
        // Takes no more than this body; further bytes belong to the next request and stay in
        // buffer_.
        const qint64 n = std::min<qint64>(bodyRemaining_, buffer_.size());
        const QByteArray chunk = buffer_.first(n);
        buffer_.remove(0, n); // before a refusal, which drops what is left of the body
        ok = consume(chunk);
    }
    while (ok && !watched && bodyRemaining_ > 0 && socket_->bytesAvailable() > 0)
        ok = consume(socket_->read(std::min<qint64>(bodyRemaining_, kReadBufferBytes)));
    if (watched) {
        bodyWatch_ = nullptr;
        request_.bodyFile.reset();
        refuse(std::move(*watched));
        return;
    }
    if (!ok) {
        request_.bodyFile.reset();
        refuse(HttpResponse::error(507, QStringLiteral("The server cannot store the upload.")),
               true);
        return;
    }
    if (bodyRemaining_ > 0)
        return; // the body window timer judges the pace
    // QFile buffers its writes, so a full disk may show up only here.
    if (request_.bodyFile && !request_.bodyFile->flush()) {
        request_.bodyFile.reset();
        refuse(HttpResponse::error(507, QStringLiteral("The server cannot store the upload.")),
               true);
        return;
    }
    dispatch();
}

// No timer runs while the handler works, so it may take as long as it needs.
void HttpConnection::dispatch() {
    timer_.stop();
    bodyWatch_ = nullptr;
    state_ = State::Handling;
    rememberHead(request_.head);
    const Responder responder(this, ++serial_, gone_);
    // The state and serial are set beforehand, so the handler may answer from inside this call or
    // later.
    server_->handler_->handle(std::move(request_), responder);
}

void HttpConnection::refuse(HttpResponse response, bool malformed) {
    // The request's body, if any, is unwanted: answer now, read and drop what the client
    // still sends so it sees the answer instead of a reset, then close. Without a body
    // the connection can stay open.
    if (state_ != State::ReadingBody)
        bodyRemaining_ = request_.head.chunked ? 0 : request_.head.contentLength.value_or(0);
    // Of a 1000-byte body with 300 bytes buffered, 700 are still to come and the connection must
    // close; with all 1000 buffered it can stay open.
    const qint64 buffered = std::min<qint64>(bodyRemaining_, buffer_.size());
    buffer_.remove(0, buffered);
    bodyRemaining_ -= buffered;
    // After a malformed or chunked request it is unknown where the next one would begin, so the
    // rest of the buffer is dropped.
    if (malformed || request_.head.chunked || bodyRemaining_ > 0) {
        response.closeConnection = true;
        buffer_.clear();
    }
    request_.bodyFile.reset();
    rememberHead(request_.head);
    state_ = State::Handling;
    // A new serial makes any Responder handed out earlier stale.
    ++serial_;
    send(serial_, std::move(response));
}

// The first answer moves the state to Writing, so a second one for the same request is ignored.
void HttpConnection::send(quint64 serial, HttpResponse response) {
    if (state_ != State::Handling || serial != serial_)
        return;
    writeResponse(std::move(response));
}

void HttpConnection::writeResponse(HttpResponse response) {
    status_ = response.status;
    if (response.closeConnection)
        closeAfterResponse_ = true;
    // HEAD gets the same headers, Content-Length included, but the file is not opened and no body
    // is written.
    const bool isHead = method_ == "HEAD";
    const bool fromFile = !response.filePath.isEmpty();
    const qint64 length = fromFile ? response.fileLength : response.body.size();

    if (fromFile && !isHead && length > 0) {
        file_ = std::make_unique<QFile>(response.filePath);
        if (!file_->open(QIODevice::ReadOnly) || !file_->seek(response.fileOffset)) {
            file_.reset();
            response = HttpResponse::error(500, QStringLiteral("The file cannot be read."));
            // Recurses only once, since the error answer has no filePath.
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
    // HTTP/1.1 stays open by default, so only closing must be announced; for HTTP/1.0 it is
    // staying open that must be.
    if (closeAfterResponse_)
        head += "Connection: close\r\n";
    else if (minorVersion_ == 0)
        head += "Connection: keep-alive\r\n";
    head += "\r\n";
    if (!isHead && !fromFile && statusHasBody(response.status))
        head += response.body;
    socket_->write(head);

    logRequest();
    // Must be set before pumpFile, which finishes the response at once when there is no file to
    // send.
    state_ = State::Writing;
    armTimer(server_->limits_.idleTimeoutMs);
    pumpFile();
}

void HttpConnection::logRequest() const {
    if (!server_->logRequests_)
        return;
    // Paths are decoded text from the client: no line breaks or escapes reach the log.
    qInfo("%s %s %d %lld ms", method_.isEmpty() ? "-" : method_.constData(),
          qPrintable(path_.isEmpty() ? QStringLiteral("-") : escapeControlCharacters(path_)),
          status_, static_cast<long long>(started_.isValid() ? started_.elapsed() : 0));
}

// Keeps roughly two chunks at most in the socket. For a 600 KiB file and a peer that takes
// nothing, the first 256 KiB are queued and the loop stops; onBytesWritten calls again as data
// leaves.
void HttpConnection::pumpFile() {
    while (file_ && fileRemaining_ > 0 && unsentBytes() < kFileChunkBytes) {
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
    // Reached when the last byte is queued, not when it has been sent.
    finishResponse();
}

void HttpConnection::finishResponse() {
    request_ = HttpRequest{};
    if (closeAfterResponse_) {
        // Only a refused body leaves bytes here. drain calls back with the count at zero, which
        // then leads to closeWhenSent.
        if (bodyRemaining_ > 0) {
            state_ = State::Draining;
            armTimer(server_->limits_.drainTimeoutMs);
            drain();
            return;
        }
        closeWhenSent();
        return;
    }
    state_ = State::ReadingHead;
    waitingSinceMs_ = QDateTime::currentMSecsSinceEpoch();
    armTimer(buffer_.isEmpty() ? server_->limits_.idleTimeoutMs : server_->limits_.headTimeoutMs);
    // Queued, not called directly, so a long run of pipelined requests does not nest ever deeper.
    // Bytes that are already here need not raise another readyRead.
    if (!buffer_.isEmpty() || socket_->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &HttpConnection::onReadyRead, Qt::QueuedConnection);
}

// Does not restart the timer, so drainTimeoutMs bounds the whole drain; when it runs out,
// onTimeout closes the connection.
void HttpConnection::drain() {
    while (bodyRemaining_ > 0 && socket_->bytesAvailable() > 0)
        bodyRemaining_ -= socket_->read(std::min<qint64>(bodyRemaining_, kReadBufferBytes)).size();
    if (bodyRemaining_ > 0)
        return;
    finishResponse();
}

} // namespace ostrel
