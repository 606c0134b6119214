// GET /song/list under concurrent load: keep-alive connections each send their next
// request as soon as the previous answer is complete. Prints requests per second and
// latency percentiles for a few list queries.
//
//   bench_list_load [--server PATH] [--connections N] [--seconds S]
#include "benchsupport.h"
#include "testkit/accounts.h"
#include "testkit/local_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace testkit = ostrel::testkit;

namespace {

// One connection with at most one request outstanding: the connected signal sends the first, and
// read() sends the next once an answer is complete. The latency vector and the recording flag
// belong to run() and are shared by its clients, so they must outlive them. Everything happens on
// one event loop, so no lock is needed.
class Client : public QObject {
public:
    Client(quint16 port, QByteArray request, std::vector<qint64> &latencies, bool &recording)
        : request_(std::move(request))
        , latencies_(latencies)
        , recording_(recording) {
        socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(&socket_, &QTcpSocket::connected, this, [this] { send(); });
        connect(&socket_, &QTcpSocket::readyRead, this, [this] { read(); });
        socket_.connectToHost(QHostAddress::LocalHost, port);
    }

    // Only prevents further requests; an answer already on its way is still read.
    void stop() { running_ = false; }
    qint64 errors = 0;

private:
    void send() {
        // One clock per client is enough, because the next request starts only after the previous
        // latency has been read.
        clock_.start();
        socket_.write(request_);
    }

    // TCP delivers an answer in arbitrary pieces, so bytes collect in buffer_ and nothing is
    // consumed until the headers and the whole body are there.
    void read() {
        buffer_ += socket_.readAll();
        for (;;) {
            const qsizetype end = buffer_.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // The header name with its colon and space is 16 characters, and the digits run up to
            // the next carriage return: "Content-Length: 512" gives 512. A match past the end of
            // the headers lies in the body and is ignored, leaving a length of 0.
            const qsizetype at = buffer_.indexOf("Content-Length: ");
            const qint64 length =
                at >= 0 && at < end
                    ? buffer_.mid(at + 16, buffer_.indexOf('\r', at) - at - 16).toLongLong()
                    : 0;
            // The 4 is the blank line that ends the headers. With end = 150 and length = 512 the
            // answer is complete at 666 bytes.
            if (buffer_.size() < end + 4 + length)
                return;
            // Counted during the warm-up too, unlike the latencies.
            if (!buffer_.startsWith("HTTP/1.1 200"))
                ++errors;
            // Leaves the next answer starting at index 0, which the status check above relies on.
            // The latency must be taken before send() restarts the clock.
            buffer_.remove(0, end + 4 + length);
            if (recording_)
                latencies_.push_back(clock_.nsecsElapsed());
            if (running_)
                send();
        }
    }

    QTcpSocket socket_;
    QByteArray request_;
    QByteArray buffer_;
    QElapsedTimer clock_;
    std::vector<qint64> &latencies_;
    bool &recording_;
    bool running_ = true;
};

void run(quint16 port, const QString &token, const char *label, const QByteArray &target,
         int connections, int seconds) {
    const QByteArray request = "GET " + target +
                               " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                               token.toUtf8() + "\r\n\r\n";
    std::vector<qint64> latencies;
    latencies.reserve(200000);
    bool recording = false;
    // Declared after latencies and recording, so the clients are destroyed before the variables
    // they refer to.
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < connections; ++i)
        clients.push_back(std::make_unique<Client>(port, request, latencies, recording));

    QEventLoop loop;
    QElapsedTimer measured;
    // Both timers count from now: with seconds = 5, recording starts at about 1000 ms and ends at
    // about 6000 ms. The rate is then worked out from the time actually measured, not the nominal
    // one.
    QTimer::singleShot(1000, &loop, [&] { // warm-up first
        recording = true;
        measured.start();
    });
    QTimer::singleShot(1000 + seconds * 1000, &loop, [&] {
        recording = false;
        for (auto &c : clients)
            c->stop();
        loop.quit();
    });
    loop.exec();
    const double elapsed = double(measured.nsecsElapsed()) / 1e9;
    qint64 errors = 0;
    for (auto &c : clients)
        errors += c->errors;
    const bench::Percentiles p = bench::percentiles(latencies);
    std::printf(
        "%-34s %8zu req %9.0f req/s   p50 %7.2f ms   p99 %7.2f ms   max %7.2f ms   errors %lld\n",
        label, latencies.size(), double(latencies.size()) / elapsed, p.p50Ms, p.p99Ms, p.maxMs,
        static_cast<long long>(errors));
    // Shows each row when its run ends, even if the output goes to a pipe and is buffered.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int connections = bench::intOption(args, QStringLiteral("--connections"), 16);
    const int seconds = bench::intOption(args, QStringLiteral("--seconds"), 5);

    testkit::LocalServer server(
        QStringList{QStringLiteral("--demo"), QStringLiteral("--demo-songs"), QStringLiteral("48"),
                    QStringLiteral("--demo-max-seconds"), QStringLiteral("5")});
    server.setProgram(bench::serverBinary(args));
    if (!server.start()) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }
    const QString token = testkit::createAccount(server.port(), QStringLiteral("Bench")).token;
    if (token.isEmpty()) {
        std::fprintf(stderr, "could not sign in\n");
        return 1;
    }
    std::printf(
        "GET /song/list, 48 songs, %d keep-alive connections, %d s each (client and server share "
        "this machine's %d cores)\n",
        connections, seconds, QThread::idealThreadCount());
    run(server.port(), token, "first page (limit=20)", "/song/list?limit=20", connections, seconds);
    run(server.port(), token, "search (q=night, limit=20)", "/song/list?limit=20&q=night",
        connections, seconds);
    run(server.port(), token, "full catalogue (limit=100)", "/song/list?limit=100", connections,
        seconds);
    return 0;
}
