// Device channel relay latency with 50 devices of one account connected: one device sends
// commands to the others in turn, and each command's trip from send to receipt (both in
// this process, one clock) is measured. First one command at a time, then in bursts.
//
//   bench_channel_relay [--server PATH] [--devices N] [--commands N]
#include "benchsupport.h"
#include "testkit/accounts.h"
#include "testkit/local_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

#include <cstdio>
#include <memory>

namespace testkit = ostrel::testkit;

namespace {

// Started once, before the first command goes out. The send time travels inside each command as
// nanoseconds since this start, so the receiver only has to subtract and no table of pending
// commands is kept.
QElapsedTimer clockSinceStart;

struct Device {
    QWebSocket socket;
    QString id;
    // Length of the array in the latest "devices" message. The wait before measuring compares it
    // with deviceCount.
    int devicesSeen = 0;
};

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // At least two: device 0 is the sender and the others are targets, and send() takes a
    // remainder by deviceCount - 1, which must not be zero.
    const int deviceCount = std::max(2, bench::intOption(args, QStringLiteral("--devices"), 50));
    const int commands = bench::intOption(args, QStringLiteral("--commands"), 3000);

    testkit::LocalServer server;
    server.setProgram(bench::serverBinary(args));
    if (!server.start()) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }
    const QString token = testkit::createAccount(server.port(), QStringLiteral("Relay")).token;
    clockSinceStart.start();

    std::vector<qint64> latencies;
    int received = 0;
    QEventLoop loop;
    std::vector<std::unique_ptr<Device>> devices;
    for (int i = 0; i < deviceCount; ++i) {
        auto device = std::make_unique<Device>();
        device->id = QStringLiteral("bench-%1").arg(i);
        // The handler keeps this raw pointer. It stays valid when the unique_ptr moves into the
        // vector, because the Device itself stays put on the heap.
        Device *d = device.get();
        QObject::connect(
            &d->socket, &QWebSocket::textMessageReceived, &loop, [&, d](const QString &text) {
                const QJsonObject m = QJsonDocument::fromJson(text.toUtf8()).object();
                if (m.value(QLatin1String("type")).toString() == QLatin1String("devices")) {
                    d->devicesSeen = int(m.value(QLatin1String("devices")).toArray().size());
                    return;
                }
                if (m.value(QLatin1String("type")).toString() != QLatin1String("command"))
                    return;
                // The time crosses JSON as a double, which holds whole nanoseconds exactly up to
                // 2^53, about 104 days of running.
                const qint64 sent =
                    qint64(m.value(QLatin1String("data"))[QLatin1String("t")].toDouble());
                latencies.push_back(clockSinceStart.nsecsElapsed() - sent);
                ++received;
                // Ends the loop.exec() of the one-at-a-time phase. During the bursts no exec() is
                // running and the count in received is what matters.
                loop.quit();
            });
        QUrl url(QStringLiteral("ws://127.0.0.1:%1/devices/remote").arg(server.port()));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("token"), token);
        query.addQueryItem(QStringLiteral("device_id"), d->id);
        query.addQueryItem(QStringLiteral("name"), d->id);
        query.addQueryItem(QStringLiteral("platform"), QStringLiteral("linux"));
        url.setQuery(query);
        d->socket.open(url);
        devices.push_back(std::move(device));
    }
    // Wait until every device sees the full list.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 30000) {
        bool all = true;
        for (auto &d : devices)
            all = all && d->devicesSeen == deviceCount;
        if (all)
            break;
        // The sockets were opened without waiting, so their handshakes and the device list
        // messages make progress only while events are processed here.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }

    // Targets rotate over devices 1 to deviceCount - 1. With 50 devices, i = 0 goes to bench-1, i
    // = 48 to bench-49 and i = 49 to bench-1 again. The time is stamped before the command is
    // serialised and read after it is parsed, so the latency includes the JSON work at both ends.
    auto send = [&](int i) {
        Device &target = *devices[size_t(1 + i % (deviceCount - 1))];
        const QJsonObject command{
            {QStringLiteral("type"), QStringLiteral("command")},
            {QStringLiteral("to"), target.id},
            {QStringLiteral("action"), QStringLiteral("seek")},
            {QStringLiteral("data"),
             QJsonObject{{QStringLiteral("t"), double(clockSinceStart.nsecsElapsed())},
                         {QStringLiteral("position_ms"), 61000}}}};
        devices[0]->socket.sendTextMessage(
            QString::fromUtf8(QJsonDocument(command).toJson(QJsonDocument::Compact)));
    };

    // One at a time: the pure relay latency.
    for (int i = 0; i < commands; ++i) {
        send(i);
        // A command that never arrives ends the wait after 5 seconds and adds no latency, which
        // leaves singleCount below commands and makes the exit status 1. The timer dies with each
        // round, so it cannot cut a later wait short.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        guard.start(5000);
        loop.exec();
    }
    // percentiles() sorts its own copy. Both results must be taken before latencies is cleared for
    // the bursts.
    const bench::Percentiles single = bench::percentiles(latencies);
    const size_t singleCount = latencies.size();

    // Bursts of 50 commands in flight: latency under queueing.
    latencies.clear();
    received = 0;
    QElapsedTimer burstClock;
    burstClock.start();
    for (int i = 0; i < commands; i += 50) {
        // Each burst waits for 50 receipts beyond this count before the next one starts, so 3000
        // commands make 60 bursts. The 60 second limit is shared by the whole phase, since
        // burstClock is not restarted.
        const int before = received;
        for (int j = 0; j < 50; ++j)
            send(i + j);
        while (received < before + 50 && burstClock.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    const double burstSeconds = double(burstClock.nsecsElapsed()) / 1e9;
    const bench::Percentiles burst = bench::percentiles(latencies);

    std::printf("Device channel command relay, %d devices of one account connected\n", deviceCount);
    std::printf("%-30s %6zu cmds   p50 %6.3f ms   p99 %6.3f ms   max %6.3f ms\n",
                "one command at a time", singleCount, single.p50Ms, single.p99Ms, single.maxMs);
    std::printf("%-30s %6zu cmds   p50 %6.3f ms   p99 %6.3f ms   max %6.3f ms   %.0f cmds/s\n",
                "bursts of 50 in flight", latencies.size(), burst.p50Ms, burst.p99Ms, burst.maxMs,
                double(latencies.size()) / burstSeconds);
    return singleCount == size_t(commands) ? 0 : 1;
}
