#pragma once

#include "httpparse.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTemporaryFile>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QTcpSocket;

namespace ostrel {

struct HttpResponse {
    int status = 200;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // When set, the body is streamed from this file range instead.
    QString filePath;
    qint64 fileOffset = 0;
    qint64 fileLength = 0;
    bool closeConnection = false;

    static HttpResponse json(int status, QByteArray body);
    // Every failure is a JSON object with a textual "detail".
    static HttpResponse error(int status, const QString &detail);
    static HttpResponse noContent();
    HttpResponse &header(QByteArray name, QByteArray value);
};

struct HttpRequest {
    HttpRequestHead head;
    QByteArray body;                          // when the body was kept in memory
    std::shared_ptr<QTemporaryFile> bodyFile; // when the body was spooled to disk
    qint64 bodySize = 0;
    QHostAddress peer;
};

// What to do with a request body, decided from the head alone so that oversized or
// unauthorised uploads are refused before their bytes are read.
struct BodyPlan {
    qint64 maxBytes = 64 * 1024;
    bool spoolToFile = false;
    std::optional<HttpResponse> refusal;
    // Sees the body's bytes in order as they arrive; an answer refuses the request there,
    // before the rest is read.
    std::function<std::optional<HttpResponse>(QByteArrayView chunk)> watch;
};

class HttpConnection;

// Accepts plain sockets, or QSslSockets in server mode whose handshake the connection
// drives, so the handshake counts against the same limits as a request head.
class HttpListener : public QTcpServer {
public:
    using QTcpServer::QTcpServer;
    void setTls(QSslConfiguration configuration) { tls_ = std::move(configuration); }
    bool usesTls() const { return !tls_.isNull(); }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    QSslConfiguration tls_;
};

// Answers one request, at once or later. Answering after the connection is gone, or a
// second time, does nothing.
class Responder {
public:
    Responder() = default;
    void send(HttpResponse response) const;
    // Safe from any thread: lets queued work for a client that left be skipped.
    bool connectionGone() const { return !gone_ || gone_->load(); }

private:
    friend class HttpConnection;
    Responder(HttpConnection *connection, quint64 serial, std::shared_ptr<std::atomic_bool> gone);
    QPointer<HttpConnection> connection_;
    quint64 serial_ = 0;
    std::shared_ptr<std::atomic_bool> gone_;
};

class HttpHandler {
public:
    virtual ~HttpHandler() = default;
    virtual BodyPlan planBody(const HttpRequestHead &head) = 0;
    virtual void handle(HttpRequest request, Responder responder) = 0;
    // A WebSocket handshake: a response refuses it, nothing lets it through.
    virtual std::optional<HttpResponse> checkUpgrade(const HttpRequestHead &head) = 0;
};

struct HttpLimits {
    qsizetype maxHeadBytes = 32 * 1024;
    int idleTimeoutMs = 60'000; // between requests, and while an answer is not read
    int headTimeoutMs = 10'000; // a whole request head, from its first byte
    int bodyWindowMs = 10'000;  // a body must deliver minBodyBytesPerSecond per window
    qint64 minBodyBytesPerSecond = 1024;
    int drainTimeoutMs = 15'000; // reading an unwanted body before closing
    int maxConnections = 1000;   // channel sockets included
    int maxConnectionsPerAddress = 256;
    // Above this much unsent output, the next pipelined request waits.
    qint64 maxUnsentBytes = 256 * 1024;
};

// HTTP/1.1 over TCP or TLS: keep-alive, Content-Length bodies spooled to memory or disk,
// streamed file responses, and WebSocket handshakes handed over with their bytes unread.
class HttpServer : public QObject {
    Q_OBJECT
public:
    HttpServer(HttpHandler *handler, QString spoolDir, QObject *parent = nullptr);
    ~HttpServer() override;

    // Serves TLS on every connection from now on; call before listen.
    void setTls(const QSslConfiguration &configuration) { server_.setTls(configuration); }
    bool listen(const QHostAddress &address, quint16 port);
    quint16 port() const { return server_.serverPort(); }
    QString errorString() const { return server_.errorString(); }
    void setLogRequests(bool on) { logRequests_ = on; }
    void setLimits(const HttpLimits &limits) { limits_ = limits; }
    const HttpLimits &limits() const { return limits_; }
    // Decides whether a Host header names this server; requests without one pass.
    void setHostCheck(std::function<bool(QByteArrayView host)> check) {
        hostCheck_ = std::move(check);
    }
    // Stops listening and lets every client hear how its request ended: idle connections
    // close, media streams are cut, requests being handled are answered and then closed,
    // uploads still arriving get the first half of the grace to complete and a 503 after
    // it. Whatever is left when the grace is over is cut off; drained() follows once no
    // connection is left.
    void shutDown(int graceMs);

Q_SIGNALS:
    // The socket still holds the whole handshake; the receiver takes ownership.
    void webSocketUpgrade(QTcpSocket *socket);
    void drained();

private:
    friend class HttpConnection;
    void acceptConnections();
    void onAcceptError(QAbstractSocket::SocketError error);
    bool makeRoomFor(const QHostAddress &address);
    void countIn(const QHostAddress &address);
    void countOut(const QHostAddress &address);
    // Keeps an upgraded socket in the connection counts until it closes.
    void trackUpgraded(QTcpSocket *socket, const QHostAddress &address);
    bool hostAllowed(const HttpRequestHead &head) const;
    void connectionEnded();
    void emitDrainedIfDone();

    HttpListener server_;
    HttpHandler *handler_;
    QString spoolDir_;
    HttpLimits limits_;
    std::function<bool(QByteArrayView)> hostCheck_;
    bool logRequests_ = false;
    bool loggedDescriptorShortage_ = false;
    int connections_ = 0;
    QHash<QHostAddress, int> perAddress_;
    // HTTP connections alive (upgraded sockets are no longer ours to wait for).
    int liveConnections_ = 0;
    bool shuttingDown_ = false;
    bool drainedSent_ = false;
};

class HttpConnection : public QObject {
    Q_OBJECT
public:
    HttpConnection(HttpServer *server, QTcpSocket *socket);
    ~HttpConnection() override;

private:
    friend class Responder;
    friend class HttpServer;
    enum class State { ReadingHead, ReadingBody, Handling, Writing, Draining, Closed };

    void onReadyRead();
    void onTimeout();
    void onBytesWritten();
    void release();
    bool waitingForRequest() const;
    void rememberHead(const HttpRequestHead &head);
    void readHead();
    void startRequest();
    void readBody();
    void drain();
    void dispatch();
    void send(quint64 serial, HttpResponse response);
    void refuse(HttpResponse response, bool malformed = false);
    void writeResponse(HttpResponse response);
    // One --log-requests line for the request just answered (or upgraded).
    void logRequest() const;
    void pumpFile();
    void finishResponse();
    void closeNow();
    // Sends what is still queued, then closes.
    void closeWhenSent();
    void beginShutdown();
    void refuseUnfinishedUpload();
    void armTimer(int ms);
    // Output not yet on the wire; with TLS, also what is encrypted but not yet sent.
    qint64 unsentBytes() const;

    HttpServer *server_;
    QTcpSocket *socket_;
    QTimer timer_;
    QHostAddress peer_;
    bool counted_ = false;
    std::shared_ptr<std::atomic_bool> gone_ = std::make_shared<std::atomic_bool>(false);
    qint64 waitingSinceMs_ = 0; // since accepted or since the last answer
    bool pausedForOutput_ = false;
    qint64 bodyWindowStart_ = 0;
    // What the log and the answer need after the request has been handed over.
    QByteArray method_;
    QString path_;
    int minorVersion_ = 1;
    State state_ = State::ReadingHead;
    QByteArray buffer_;
    bool headTransaction_ = false;
    HttpRequest request_;
    qint64 bodyRemaining_ = 0;
    std::function<std::optional<HttpResponse>(QByteArrayView)> bodyWatch_;
    bool keepAlive_ = true;
    bool closeAfterResponse_ = false;
    quint64 serial_ = 0;
    std::unique_ptr<QFile> file_;
    qint64 fileRemaining_ = 0;
    QElapsedTimer started_;
    int status_ = 0;
};

} // namespace ostrel
