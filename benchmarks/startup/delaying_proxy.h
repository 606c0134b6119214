#pragma once

// A TCP relay on loopback that holds every piece of data for a fixed time in each direction,
// so that a benchmark can put a server at the distance of a real line (this machine's kernel
// has no netem). Bytes keep their order; each connection opens one to the target. It relays
// on a thread of its own, so that it keeps time while the benchmark waits for a program.

#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <deque>
#include <memory>
#include <utility>

namespace ostrel::bench {

class DelayingProxy : public QObject {
public:
    // `oneWayMs` is added to each direction: the round trip grows by twice that.
    DelayingProxy(quint16 targetPort, int oneWayMs)
        : m_targetPort(targetPort)
        , m_oneWayMs(oneWayMs) {
        m_clock.start();
        connect(&m_server, &QTcpServer::newConnection, this, &DelayingProxy::accept);
    }

    ~DelayingProxy() override {
        m_thread.quit();
        m_thread.wait();
    }

    // Starts relaying from `port` on the proxy's thread.
    bool listen(quint16 port) {
        m_server.moveToThread(&m_thread);
        moveToThread(&m_thread);
        m_thread.start();
        bool listening = false;
        QMetaObject::invokeMethod(
            &m_server,
            [this, port, &listening] {
                listening = m_server.listen(QHostAddress::LocalHost, port);
                m_error = m_server.errorString();
            },
            Qt::BlockingQueuedConnection);
        return listening;
    }
    QString errorText() const { return m_error; }

private:
    // What one side sent and is not yet due at the other, oldest first.
    struct Direction {
        QPointer<QTcpSocket> to;
        std::deque<std::pair<qint64, QByteArray>> held;
        QTimer timer;
        bool fromClosed = false;
    };

    void accept() {
        while (QTcpSocket *client = m_server.nextPendingConnection()) {
            auto *upstream = new QTcpSocket(client);
            auto up = std::make_shared<Direction>();
            auto down = std::make_shared<Direction>();
            up->to = upstream;
            down->to = client;
            relay(client, up);
            relay(upstream, down);
            connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            upstream->connectToHost(QHostAddress::LocalHost, m_targetPort);
        }
    }

    // Holds what `from` sends for the delay, then writes it to the direction's other side.
    // The direction lives as long as `from`'s connections to it.
    void relay(QTcpSocket *from, const std::shared_ptr<Direction> &direction) {
        direction->timer.setSingleShot(true);
        direction->timer.setTimerType(Qt::PreciseTimer);
        // The direction owns its timer: a plain pointer ends with both.
        Direction *held = direction.get();
        connect(&direction->timer, &QTimer::timeout, this, [this, held] { flush(*held); });
        connect(from, &QTcpSocket::readyRead, this, [this, from, direction] {
            direction->held.emplace_back(m_clock.elapsed() + m_oneWayMs, from->readAll());
            if (!direction->timer.isActive())
                direction->timer.start(m_oneWayMs);
        });
        connect(from, &QTcpSocket::disconnected, this, [this, direction] {
            direction->fromClosed = true;
            if (!direction->timer.isActive())
                direction->timer.start(m_oneWayMs);
        });
    }

    void flush(Direction &direction) {
        const qint64 now = m_clock.elapsed();
        while (!direction.held.empty() && direction.held.front().first <= now) {
            // The target may still be connecting: the socket buffers what is written.
            if (direction.to)
                direction.to->write(direction.held.front().second);
            direction.held.pop_front();
        }
        if (!direction.held.empty())
            direction.timer.start(int(direction.held.front().first - now));
        else if (direction.fromClosed && direction.to)
            direction.to->disconnectFromHost();
    }

    // Declared first, so that it is gone last.
    QThread m_thread;
    QTcpServer m_server;
    QString m_error;
    quint16 m_targetPort;
    int m_oneWayMs;
    QElapsedTimer m_clock;
};

} // namespace ostrel::bench
