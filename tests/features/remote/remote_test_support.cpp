/*
 * Gives the remote device tests hand-driven time and a scripted WebSocket server. A started timer
 * is split in two: a handle for the caller and a recorded entry for the test, joined by a shared
 * running flag. On the server side, bytes from a socket collect in its peer's buffer; the HTTP
 * request head is cut off first, and only after the upgrade answer is the rest of that buffer
 * parsed as frames. Everything runs on the event loop of the calling thread, so a test has to let
 * events run between a step and its effect.
 */
#include "remote_test_support.h"

#include "testkit/accounts.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>

namespace ostrel::testing {

// ---- ManualTimers ----

namespace {
// The caller's half of a timer. Destroying it only clears the shared flag; the entry stays listed
// but is no longer fired. The flag is shared so that either half may outlive the other.
class ManualTimer : public RemoteTimer {
public:
    explicit ManualTimer(std::shared_ptr<bool> running)
        : m_running(std::move(running)) {}
    ~ManualTimer() override { *m_running = false; }

private:
    std::shared_ptr<bool> m_running;
};
} // namespace

std::unique_ptr<RemoteTimer> ManualTimers::start(std::chrono::milliseconds interval, bool repeating,
                                                 std::function<void()> fire) {
    auto running = std::make_shared<bool>(true);
    // Entries are never erased, which is what lets oneShotHistory() report timers that have long
    // stopped.
    m_entries.push_back(Entry{interval, repeating, std::move(fire), running});
    return std::make_unique<ManualTimer>(running);
}

std::unique_ptr<RemoteTimer> ManualTimers::startDeadline(std::chrono::milliseconds interval,
                                                         std::function<void()> fire) {
    auto running = std::make_shared<bool>(true);
    // With a list of their own, deadlines can't be picked by fire(false) or show up in
    // running(false) and oneShotHistory().
    m_deadlines.push_back(Entry{interval, false, std::move(fire), running});
    return std::make_unique<ManualTimer>(running);
}

QList<qint64> ManualTimers::deadlines() const {
    QList<qint64> result;
    for (const Entry &entry : m_deadlines) {
        if (*entry.running)
            result.append(entry.interval.count());
    }
    return result;
}

bool ManualTimers::fireDeadline() {
    for (auto it = m_deadlines.rbegin(); it != m_deadlines.rend(); ++it) {
        // Destroyed or already fired deadlines are skipped: after starts of 10, 20 and 30 ms with
        // the last handle gone, the 20 ms one fires.
        if (*it->running) {
            *it->running = false;
            // A copy, because a callback that starts another deadline can reallocate the vector
            // and leave `it` dangling.
            const auto fire = it->fire;
            fire();
            return true;
        }
    }
    return false;
}

QList<qint64> ManualTimers::running(bool repeating) const {
    QList<qint64> result;
    for (const Entry &entry : m_entries) {
        if (*entry.running && entry.repeating == repeating)
            result.append(entry.interval.count());
    }
    return result;
}

QList<qint64> ManualTimers::oneShotHistory() const {
    QList<qint64> result;
    for (const Entry &entry : m_entries) {
        if (!entry.repeating)
            result.append(entry.interval.count());
    }
    return result;
}

bool ManualTimers::fire(bool repeating) {
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        // A one-shot loses its flag before the callback runs, so a nested fire(false) can't pick
        // it again; a repeating timer keeps its flag and can be fired any number of times.
        if (*it->running && it->repeating == repeating) {
            if (!repeating)
                *it->running = false;
            // The callback may start timers (and so grow the list): call a copy.
            const auto fire = it->fire;
            fire();
            return true;
        }
    }
    return false;
}

// ---- ChannelDouble ----

ChannelDouble::ChannelDouble(QObject *parent)
    : QObject(parent) {
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, hence the loop.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            auto peer = std::make_unique<Peer>();
            peer->socket = socket;
            // The raw pointer stays valid when the vector grows, since only the owning pointers
            // move and no peer is removed before destruction.
            Peer *raw = peer.get();
            m_peers.push_back(std::move(peer));
            connect(socket, &QTcpSocket::readyRead, this, [this, raw] { onReadyRead(raw); });
            connect(socket, &QTcpSocket::disconnected, this, [raw] { raw->disconnected = true; });
            // Bytes that came in before readyRead was connected would raise no new signal, so they
            // are read here; with nothing to read the call does no harm.
            onReadyRead(raw);
        }
    });
}

// m_peers is destroyed before m_server, which owns the sockets. Aborting here lets the
// disconnected handlers run while their peers still exist.
ChannelDouble::~ChannelDouble() {
    for (const auto &peer : m_peers)
        peer->socket->abort();
}

bool ChannelDouble::listen(quint16 port) {
    // Port 0 lets the system choose a free port, which port() then reports.
    return m_server.listen(QHostAddress::LocalHost, port);
}

// Stops new connections only; sockets already accepted stay open until drop() or destruction.
void ChannelDouble::close() {
    m_server.close();
}

QString ChannelDouble::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void ChannelDouble::onReadyRead(Peer *peer) {
    peer->buffer += peer->socket->readAll();
    // The request head may arrive in pieces, so nothing is parsed until its blank line is in the
    // buffer. Bytes after that line stay there for readFrames().
    if (!peer->requestComplete) {
        const qsizetype end = peer->buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = peer->buffer.left(end);
        peer->buffer.remove(0, end + 4);
        peer->requestComplete = true;
        const QList<QByteArray> lines = head.split('\n');
        // For "GET /a?b=1 HTTP/1.1" value(1) is "/a?b=1"; value() gives an empty array instead of
        // failing on a short line.
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        peer->requestUrl = QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port()) +
                                QString::fromLatin1(requestLine.value(1)));
        for (const QByteArray &line : lines) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == "sec-websocket-key")
                peer->secKey = QString::fromLatin1(line.mid(colon + 1).trimmed());
        }
        // When held, the peer stays at requestComplete without upgraded, and later bytes just
        // collect until the test answers.
        if (!holdHandshakes)
            accept(peer, greeting);
    }
    if (peer->upgraded)
        readFrames(peer);
}

void ChannelDouble::accept(Peer *peer, const QList<QByteArray> &frames) {
    // The client checks this hash against the key it sent, so the handshake fails unless both the
    // key and the standard's fixed GUID go in.
    const QByteArray acceptKey =
        QCryptographicHash::hash(peer->secKey.toLatin1() + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                 QCryptographicHash::Sha1)
            .toBase64();
    QByteArray out = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                     "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                     acceptKey + "\r\n\r\n";
    for (const QByteArray &frame : frames)
        out += frame;
    peer->upgraded = true;
    peer->socket->write(out);
    // Frames the client sent while its handshake was held are already buffered and raise no
    // further readyRead.
    readFrames(peer);
}

void ChannelDouble::refuse(Peer *peer, int status) {
    const QByteArray body = R"({"detail":"Invalid or expired token."})";
    peer->socket->write("HTTP/1.1 " + QByteArray::number(status) +
                        " Unauthorized\r\nContent-Type: application/json\r\nContent-Length: " +
                        QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    // Unlike abort(), this sends the pending answer before it closes.
    peer->socket->disconnectFromHost();
}

void ChannelDouble::send(Peer *peer, const QByteArray &frame) {
    peer->socket->write(frame);
}

void ChannelDouble::drop(Peer *peer) {
    // Closes at once, with no close frame and unsent data discarded, as a lost network would look
    // to the client.
    peer->socket->abort();
    peer->disconnected = true;
}

namespace {
QByteArray frame(quint8 opcode, const QByteArray &payload, bool final = true,
                 qint64 declaredLength = -1) {
    QByteArray out;
    out.append(char((final ? 0x80 : 0) | opcode));
    const qint64 size = declaredLength >= 0 ? declaredLength : payload.size();
    // The length takes the shortest form: 5 is one byte, 300 is 126 then 0x01 0x2C, 70000 is 127
    // then eight bytes, highest first. A declared length picks the form too, even over an empty
    // payload.
    if (size < 126) {
        out.append(char(size));
    } else if (size < 65536) {
        out.append(char(126));
        out.append(char((size >> 8) & 0xff));
        out.append(char(size & 0xff));
    } else {
        out.append(char(127));
        for (int shift = 56; shift >= 0; shift -= 8)
            out.append(char((quint64(size) >> shift) & 0xff));
    }
    return out + payload;
}
} // namespace

QByteArray ChannelDouble::textFrame(const QString &text) {
    return frame(0x1, text.toUtf8());
}

QByteArray ChannelDouble::binaryFrame(const QByteArray &bytes) {
    return frame(0x2, bytes);
}

QByteArray ChannelDouble::rawFrame(quint8 opcode, const QByteArray &payload, bool final,
                                   qint64 declaredLength) {
    return frame(opcode, payload, final, declaredLength);
}

void ChannelDouble::readFrames(Peer *peer) {
    // Takes out whole frames until too few bytes are left; a partial frame stays untouched for the
    // next call.
    for (;;) {
        QByteArray &b = peer->buffer;
        if (b.size() < 2)
            return;
        const quint8 opcode = quint8(b[0]) & 0x0f;
        const bool masked = quint8(b[1]) & 0x80;
        quint64 length = quint8(b[1]) & 0x7f;
        qsizetype at = 2;
        if (length == 126) {
            if (b.size() < 4)
                return;
            length = (quint64(quint8(b[2])) << 8) | quint8(b[3]);
            at = 4;
        } else if (length == 127) {
            if (b.size() < 10)
                return;
            length = 0;
            for (int i = 0; i < 8; ++i)
                length = (length << 8) | quint8(b[2 + i]);
            at = 10;
        }
        const qsizetype maskAt = at;
        if (masked)
            at += 4;
        // A masked 5-byte text needs 2 + 4 + 5 = 11 bytes before anything is consumed.
        if (quint64(b.size()) < quint64(at) + length)
            return;
        QByteArray payload = b.mid(at, qsizetype(length));
        if (masked) {
            for (qsizetype i = 0; i < payload.size(); ++i)
                payload[i] = char(payload[i] ^ b[maskAt + (i % 4)]);
        }
        b.remove(0, at + qsizetype(length));
        if (opcode == 0x1) {
            peer->received.append(QString::fromUtf8(payload));
        } else if (opcode == 0x8) {
            // The close is answered with its own status code, the first two payload bytes, before
            // the socket shuts down.
            peer->closeReceived = true;
            peer->socket->write(frame(0x8, payload.left(2)));
            peer->socket->disconnectFromHost();
        }
    }
}

// ---- accounts ----

UserModel signUpAndLogIn(const QString &baseUrl, const QString &name, const QString &email) {
    // Only the port of baseUrl is used; its host and path play no part.
    const testkit::Account account =
        testkit::createAccount(quint16(QUrl(baseUrl).port()), name, email);
    return UserModel(account.id, account.name, account.email, account.token);
}

UserModel logInAgain(const QString &baseUrl, const UserModel &user) {
    testkit::Account account;
    account.email = user.email();
    account.password = QStringLiteral("correct horse");
    return user.withToken(testkit::logIn(quint16(QUrl(baseUrl).port()), account));
}

void settle(StateContainer &container) {
    // The first pass delivers events that may change state, flush() rebuilds from it, and the
    // second pass delivers what the rebuild posted. Nothing here waits for the network, so network
    // results still need a QTRY check.
    QCoreApplication::processEvents();
    container.flush();
    QCoreApplication::processEvents();
}

} // namespace ostrel::testing
