#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <functional>
#include <utility>

class QTcpSocket;

namespace ostrel::testing {

// A request as it arrived on the wire.
struct RecordedRequest {
    QByteArray method;
    QByteArray target;                                // path and query
    QList<std::pair<QByteArray, QByteArray>> headers; // in the order sent
    QByteArray body;

    QByteArray header(const QByteArray &name) const;
    // The names of the headers sent, lower-cased, in order.
    QList<QByteArray> headerNames() const;
};

// What the server does with one request.
struct ScriptedAnswer {
    enum class Kind { Respond, NeverFinish, Drop, Silent, Trickle, Endless, TakeOver };
    using TakeOverHandler = std::function<void(QTcpSocket *, const RecordedRequest &)>;
    Kind kind = Kind::Respond;
    QByteArray raw; // the bytes sent (for NeverFinish: the part sent before it stops)
    TakeOverHandler takeOver;

    // A complete answer; `contentType` empty sends no Content-Type header.
    static ScriptedAnswer respond(int status, const QByteArray &body,
                                  const QByteArray &contentType = "application/json");
    static ScriptedAnswer json(int status, const QByteArray &body) {
        return respond(status, body, "application/json");
    }
    // Sends the status line, headers promising a longer body and part of it, then stays silent.
    static ScriptedAnswer neverFinish(int status = 200);
    // Closes the connection without answering.
    static ScriptedAnswer drop();
    // Reads the request and never answers, keeping the connection open.
    static ScriptedAnswer silent();
    // A redirect (301, 302, 303, 307 or 308) to `location`.
    static ScriptedAnswer redirect(int status, const QByteArray &location);
    // A complete answer sent one byte every 20 ms: never silent for long, but slow to finish.
    static ScriptedAnswer trickle(int status, const QByteArray &body);
    // A status and headers, then a body that never ends, sent as fast as the client reads
    // it: without a length (it ends when the connection does), or with `declaredLength`.
    static ScriptedAnswer endless(int status, const QByteArray &contentType,
                                  qint64 declaredLength = -1);
    // Hands the connection to `handler`, which answers and reads from then on (an upgrade
    // to a WebSocket, say); the server no longer reads from it.
    static ScriptedAnswer takeOverWith(TakeOverHandler handler);
};

// An HTTP server on loopback that answers whatever a test scripts, and records
// every request, so that tests can force answers a real server never gives.
class ScriptedHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<ScriptedAnswer(const RecordedRequest &)>;

    // Listens on `address` (another loopback address stands for another host).
    explicit ScriptedHttpServer(
        const QHostAddress &address = QHostAddress(QHostAddress::LocalHost));
    ~ScriptedHttpServer() override;

    // "http://<address>:<port>"
    QString baseUrl() const;

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    void answerAlways(const ScriptedAnswer &answer) {
        m_handler = [answer](const RecordedRequest &) { return answer; };
    }

    const QList<RecordedRequest> &requests() const { return m_requests; }
    // The body bytes sent so far by every endless answer.
    qint64 endlessBytesSent() const { return m_endlessBytes; }
    void clearRequests() { m_requests.clear(); }

private:
    void onReadyRead(QTcpSocket *socket);

    QTcpServer m_server;
    Handler m_handler;
    QList<RecordedRequest> m_requests;
    qint64 m_endlessBytes = 0;
};

// A song list page of one song, "s1", whose audio and cover are these paths on the
// scripted server: what a scene needs to show a row and play it.
QByteArray oneSongPage(const QString &songPath, const QString &coverPath);

} // namespace ostrel::testing
