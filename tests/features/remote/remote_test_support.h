#pragma once

#include "testkit/log_capture.h"

#include "core/state/state_container.h"
#include "features/auth/model/user_model.h"
#include "features/remote/viewmodel/remote_timers.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QTcpSocket;

namespace ostrel::testing {

// Timers that fire only when the test says so; each start is remembered.
class ManualTimers : public RemoteTimers {
public:
    struct Entry {
        std::chrono::milliseconds interval;
        bool repeating = false;
        std::function<void()> fire;
        std::shared_ptr<bool> running;
    };

    std::unique_ptr<RemoteTimer> start(std::chrono::milliseconds interval, bool repeating,
                                       std::function<void()> fire) override;

    // Deadlines are kept apart from the one-shot timers below.
    std::unique_ptr<RemoteTimer> startDeadline(std::chrono::milliseconds interval,
                                               std::function<void()> fire) override;
    // Intervals (ms) of the running deadlines, oldest first.
    QList<qint64> deadlines() const;
    // Fires the newest running deadline; false when there is none.
    bool fireDeadline();

    // Intervals (ms) of the running timers of one kind, oldest first.
    QList<qint64> running(bool repeating) const;
    // Intervals (ms) of every one-shot timer ever started, in order.
    QList<qint64> oneShotHistory() const;
    // Fires the newest running timer of one kind; false when there is none.
    bool fire(bool repeating);

    // The clock stands still until the test moves it.
    std::chrono::microseconds now() const override { return m_now; }
    void advance(std::chrono::microseconds by) { m_now += by; }

private:
    std::vector<Entry> m_entries;
    std::vector<Entry> m_deadlines;
    std::chrono::microseconds m_now{1'000'000'000};
};

// The remote devices' own log lines.
class LogCapture : public testkit::LogCapture {
public:
    LogCapture()
        : testkit::LogCapture({QStringLiteral("Device connection failed: "),
                               QStringLiteral("Bad message from the server: "),
                               QStringLiteral("Remote command ")}) {}
};

// A device channel server whose every step the test drives: handshakes can be held,
// answered with frames glued to them or refused, and frames of any kind can be sent.
class ChannelDouble : public QObject {
    Q_OBJECT
public:
    struct Peer {
        QTcpSocket *socket = nullptr;
        QByteArray buffer;
        QUrl requestUrl;
        QString secKey;
        bool requestComplete = false;
        bool upgraded = false;
        bool closeReceived = false;
        bool disconnected = false;
        QStringList received;
    };

    explicit ChannelDouble(QObject *parent = nullptr);
    ~ChannelDouble() override;

    bool listen(quint16 port = 0);
    void close();
    quint16 port() const { return m_server.serverPort(); }
    QString baseUrl() const;

    // Handshakes wait for accept() or refuse() instead of being answered at once.
    bool holdHandshakes = false;
    // Frames written in the same write as every automatic handshake answer.
    QList<QByteArray> greeting;

    const std::vector<std::unique_ptr<Peer>> &peers() const { return m_peers; }
    Peer *peer(int index) const { return m_peers.at(size_t(index)).get(); }
    int peerCount() const { return int(m_peers.size()); }

    void accept(Peer *peer, const QList<QByteArray> &frames = {});
    void refuse(Peer *peer, int status);
    void send(Peer *peer, const QByteArray &frame);
    void drop(Peer *peer);

    static QByteArray textFrame(const QString &text);
    static QByteArray binaryFrame(const QByteArray &bytes);
    // A frame with any opcode (0: continuation) and FIN bit. With `declaredLength` the
    // header claims that length whatever the payload holds.
    static QByteArray rawFrame(quint8 opcode, const QByteArray &payload, bool final,
                               qint64 declaredLength = -1);

private:
    void onReadyRead(Peer *peer);
    void readFrames(Peer *peer);

    QTcpServer m_server;
    std::vector<std::unique_ptr<Peer>> m_peers;
};

// Signs a user up on the server and logs in; the user with its token.
UserModel signUpAndLogIn(const QString &baseUrl, const QString &name, const QString &email);
// Logs in once more (as a second device would): the same user with a token of its own.
UserModel logInAgain(const QString &baseUrl, const UserModel &user);

// Carries out posted events and the container's pending rebuilds.
void settle(StateContainer &container);

} // namespace ostrel::testing
