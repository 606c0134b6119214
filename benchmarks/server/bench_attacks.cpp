// The server under attack: for each attacker, a fresh server, the attacker running for a
// few seconds, and a normal client asking the server something every 100 ms. Prints the
// server's peak resident memory and the normal client's answer times (p50, p99) and
// failures. Loopback only; each attack is bounded in count and time.
//
//   bench_attacks [--server PATH] [--seconds S] [--only NAME]
//
// Attacks: slow-sockets (1,000 sockets sending a byte every 2 s), pipeline (20,000 list
// requests on one connection that never reads), channel (a device that never reads while
// another sends 900 KB states), image-bombs (20 concurrent uploads of a 12,000 x 12,000
// progressive JPEG), logins (1,000 log-ins whose connections close at once; the normal
// client logs in), slot-cycle (device channel sessions opened and dropped back to back from
// eight addresses, up to 3,000), decode-bombs (20 concurrent uploads of 24 hours of constant FLAC
// blocks, 640 KB each), login-uploads (40 concurrent uploads of 59 minutes of 48 kHz stereo
// constant FLAC blocks, each accepted after seconds of decoding; the normal client logs in).
#include "benchsupport.h"
#include "testkit/accounts.h"
#include "testkit/fixtures.h"
#include "testkit/http_exchange.h"
#include "testkit/local_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include <unistd.h>

namespace testkit = ostrel::testkit;

namespace {

constexpr auto kPassword = "correct horse"; // the test kit's accounts

// One blocking request on a fresh connection; the status, or 0 on failure or timeout.
// The normal client comes from another loopback address than the attackers, as a
// neighbour's device would.
int ask(quint16 port, const QByteArray &raw, int timeoutMs) {
    // The time limit applies twice, once to connecting and once to the answer, so a call can take
    // up to about double `timeoutMs`.
    QTcpSocket socket;
    // Has to come before connectToHost, which would otherwise pick the source address itself.
    socket.bind(QHostAddress(QStringLiteral("127.0.0.2")));
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(timeoutMs))
        return 0;
    socket.write(raw);
    QByteArray received;
    const QDeadlineTimer deadline(timeoutMs);
    // Stops at the end of the headers: the status is enough, and the body's transfer is not waited
    // for.
    while (!received.contains("\r\n\r\n") && !deadline.hasExpired()) {
        // At least 1 ms, since a negative wait would mean no limit at all.
        if (!socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
            break;
        received += socket.readAll();
    }
    // "HTTP/1.1 " is 9 characters long, so "HTTP/1.1 200 OK" yields 200. Anything else, including
    // no bytes, yields 0, which run() counts as a failure.
    return received.startsWith("HTTP/1.1 ") ? received.mid(9, 3).toInt() : 0;
}

// Only builds the bytes; ask() or an attacker sends them. The length is that of the encoded body
// in bytes, so non-ASCII text in it is counted correctly.
QByteArray jsonPost(const QByteArray &path, const QByteArray &body) {
    return "POST " + path +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
           "Content-Type: application/json\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QByteArray logIn(const QString &email, const QString &password) {
    return jsonPost("/auth/login",
                    QJsonDocument(QJsonObject{{QStringLiteral("email"), email},
                                              {QStringLiteral("password"), password}})
                        .toJson(QJsonDocument::Compact));
}

// Written by hand so that a plain QTcpSocket can open a channel session and then leave it unread
// or drop it, where a QWebSocket would keep reading and answer control frames.
QByteArray channelHandshake(const QString &token, const QString &device) {
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("token"), token);
    query.addQueryItem(QStringLiteral("device_id"), device);
    return "GET /devices/remote?" + query.query(QUrl::FullyEncoded).toUtf8() +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

QByteArray upload(const QString &token, const QByteArray &cover) {
    const QByteArray boundary = "----ostrelBench";
    return testkit::rawRequest("POST", "/song/upload", testkit::multipartHeaders(token, boundary),
                               testkit::songUploadForm(boundary, "Bomber", cover));
}

// The cover is a tiny 8 x 8 image, so the cost to the server lies in the song.
QByteArray songUpload(const QString &token, const QByteArray &song) {
    const QByteArray boundary = "----ostrelBench";
    return testkit::rawRequest(
        "POST", "/song/upload", testkit::multipartHeaders(token, boundary),
        testkit::multipartBody({{"song", song, "quiet.flac"},
                                {"thumbnail", testkit::pngFile(8, 8), "cover.png", "image/png"},
                                {"artist", "Bomber", {}},
                                {"song_name", "Quiet", {}},
                                {"hex_code", "1db954", {}}},
                               boundary));
}

using Sockets = std::vector<std::unique_ptr<QTcpSocket>>;

// Returns at once: Qt buffers what is written while a socket is still connecting, and the bytes
// leave as run() turns the event loop. The returned pointer owns the sockets, so dropping it
// closes the connections.
std::shared_ptr<void> sendAll(quint16 port, const QByteArray &raw, int count) {
    auto sockets = std::make_shared<Sockets>();
    for (int i = 0; i < count; ++i) {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(QHostAddress::LocalHost, port);
        s->write(raw);
        sockets->push_back(std::move(s));
    }
    return sockets;
}

// CPU seconds a process has used so far, from /proc (Linux); 0 when unknown.
double cpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // The text after the last ')' starts at the third field of the stat line, so index 0 is the
    // process state, and user and system time, fields 14 and 15, are at 11 and 12.
    const QByteArray text = stat.readAll();
    // Fields after the command name, which may itself hold spaces and parentheses.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // Both times are in clock ticks: 250 user and 50 system ticks at 100 a second make 3.0 s.
    // Missing fields read as 0.
    return double(fields.value(11).toLongLong() + fields.value(12).toLongLong()) /
           double(::sysconf(_SC_CLK_TCK));
}

// One entry of main's table. `start` runs on the same thread as the normal client, so whatever it
// does before returning delays the first probe.
struct Attack {
    QString name;
    // Starts the attack; what it returns keeps the attackers alive until the end.
    std::function<std::shared_ptr<void>(quint16 port, const QString &token)> start;
    // Makes the normal client's request a log-in instead of a song list, for attacks meant to be
    // felt by the log-in path.
    bool probeLogsIn = false;
};

// Runs the attack for `seconds` while the normal client probes; prints one line.
void run(const QStringList &arguments, const Attack &attack, int seconds) {
    // The thumbnail limit is raised so that the image bomb is not turned away for its size in
    // bytes.
    testkit::LocalServer server(
        QStringList{QStringLiteral("--demo"), QStringLiteral("--demo-songs"), QStringLiteral("20"),
                    QStringLiteral("--demo-max-seconds"), QStringLiteral("2"),
                    QStringLiteral("--max-thumbnail-size"), QStringLiteral("32M")});
    server.setProgram(bench::serverBinary(arguments));
    if (!server.start()) {
        std::printf("%-12s server did not start\n", qPrintable(attack.name));
        return;
    }
    const QString email = QStringLiteral("bench-%1@example.com").arg(attack.name);
    const QString token =
        testkit::createAccount(server.port(), QStringLiteral("Bench"), email).token;
    // The baseline is read after the account exists and before the attack, so sign-up work is not
    // charged to the attackers.
    const qint64 baseKb = server.residentKb();
    const QByteArray probe =
        attack.probeLogsIn ? logIn(email, QString::fromLatin1(kPassword))
                           : "GET /song/list HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                             "Authorization: Bearer " +
                                 token.toUtf8() + "\r\n\r\n";

    // Read before attack.start(), because some attacks, such as logins, do all their work inside
    // it.
    const double cpuBefore = cpuSeconds(server.pid());
    // Declared after the server, so the attackers are let go while the server still runs.
    const std::shared_ptr<void> attackers = attack.start(server.port(), token);
    std::vector<qint64> latencies;
    int failures = 0;
    qint64 peakKb = server.residentKb();
    QElapsedTimer total;
    total.start();
    // Checked only between probes: a probe under way at the end is finished, so the attack can
    // last longer than `seconds`.
    while (total.elapsed() < seconds * 1000) {
        // The attackers' sockets and timers live on this thread and advance only while events are
        // processed, here and in the gap below, not while ask() blocks.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QElapsedTimer one;
        one.start();
        const int status = ask(server.port(), probe, 20000);
        // Only answers with status 200 enter the percentiles. Timeouts and refusals show up in the
        // failure count alone, so read the two figures together.
        if (status == 200)
            latencies.push_back(one.nsecsElapsed());
        else
            ++failures;
        // The peak is the highest of the samples taken after each probe, not a value kept by the
        // kernel.
        peakKb = std::max(peakKb, server.residentKb());
        // The pause between probes also serves the attackers, which is why it processes events
        // rather than sleeps.
        const QDeadlineTimer gap(100);
        while (!gap.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    peakKb = std::max(peakKb, server.residentKb());
    const double cpuUsed = cpuSeconds(server.pid()) - cpuBefore;
    const bench::Percentiles p = bench::percentiles(latencies);
    std::printf("%-12s RSS %5lld -> peak %5lld MB, server CPU %5.1f s   normal client: %3zu ok, "
                "%2d failed, p50 %8.1f ms, p99 %8.1f ms\n",
                qPrintable(attack.name), static_cast<long long>(baseKb / 1024),
                static_cast<long long>(peakKb / 1024), cpuUsed, latencies.size(), failures, p.p50Ms,
                p.p99Ms);
    // Shows each line as its attack ends, even when the output goes to a pipe.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const int seconds = bench::intOption(arguments, QStringLiteral("--seconds"), 8);
    const qsizetype onlyAt = arguments.indexOf(QStringLiteral("--only"));
    // Without a name after it, `--only` leaves this empty and every attack runs; a name that
    // matches none runs nothing.
    const QString only =
        onlyAt >= 0 && onlyAt + 1 < arguments.size() ? arguments.at(onlyAt + 1) : QString();
    // Comes before any attack, since slow-sockets alone holds 1,000 descriptors in this process.
    testkit::raiseOpenFilesLimit();

    // The payloads are built once, ahead of all the runs, so making them takes no time from an
    // attack. The lambdas capture them by value, which shares the bytes rather than copying them.
    const QByteArray bomb = testkit::progressiveJpeg(12000, 12000, 10);
    std::printf("Attacks on %s, %d s each (image bomb: %lld KB)\n",
                qPrintable(bench::serverBinary(arguments)), seconds,
                static_cast<long long>(bomb.size() / 1024));

    const QByteArray dayOfSilence = testkit::constantFlac(24 * 3600);
    // 59 * 60 is 3,540 seconds, at 48,000 Hz in 2 channels.
    const QByteArray hourOfSilence = testkit::constantFlac(59 * 60, 48000, 2);
    const QList<Attack> attacks{
        {QStringLiteral("slow-sockets"),
         [](quint16 port, const QString &) -> std::shared_ptr<void> {
             auto sockets = std::make_shared<Sockets>();
             for (int i = 0; i < 1000; ++i) {
                 auto s = std::make_unique<QTcpSocket>();
                 s->connectToHost(QHostAddress::LocalHost, port);
                 // The sockets send "G" and then one "E" per tick. No line ever ends, so the
                 // server keeps holding an unfinished request.
                 s->write("G");
                 sockets->push_back(std::move(s));
             }
             auto *timer = new QTimer;
             QObject::connect(timer, &QTimer::timeout, [sockets] {
                 for (auto &s : *sockets) {
                     // Skips sockets that the server has closed or that have not connected yet.
                     if (s->state() == QAbstractSocket::ConnectedState)
                         s->write("E");
                 }
             });
             timer->start(2000);
             // The int is a dummy: the pointer exists for its deleter, which stops the timer when
             // run() lets the attack go. The sockets are held by the timer's lambda and by the
             // deleter, and close once both are gone.
             return std::shared_ptr<void>(new int, [sockets, timer](int *p) {
                 delete timer;
                 delete p;
             });
         },
         false},
        {QStringLiteral("pipeline"),
         [](quint16 port, const QString &token) -> std::shared_ptr<void> {
             auto socket = std::make_shared<QTcpSocket>();
             // Qt stops reading from the socket once 4 KB wait unread. The system's buffers then
             // fill, and the server's answers have nowhere to go.
             socket->setReadBufferSize(4096);
             socket->connectToHost(QHostAddress::LocalHost, port);
             socket->waitForConnected(5000);
             const QByteArray one = "GET /song/list HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                    "Authorization: Bearer " +
                                    token.toUtf8() + "\r\n\r\n";
             QByteArray all;
             for (int i = 0; i < 20000; ++i)
                 all += one;
             // Queues all 20,000 requests in this process; they go out only as fast as the server
             // takes them in.
             socket->write(all);
             return socket;
         },
         false},
        {QStringLiteral("channel"),
         [](quint16 port, const QString &token) -> std::shared_ptr<void> {
             auto silent = std::make_shared<QTcpSocket>();
             // The same small buffer as in pipeline, here on the receiving end of a device
             // channel.
             silent->setReadBufferSize(4096);
             silent->connectToHost(QHostAddress::LocalHost, port);
             silent->waitForConnected(5000);
             silent->write(channelHandshake(token, QStringLiteral("silent")));
             // Waits for the handshake's answer, so that the silent device has joined before the
             // sender starts.
             silent->waitForReadyRead(5000);
             auto sender = std::make_shared<QWebSocket>();
             QUrlQuery query;
             query.addQueryItem(QStringLiteral("token"), token);
             query.addQueryItem(QStringLiteral("device_id"), QStringLiteral("sender"));
             QUrl url(QStringLiteral("ws://127.0.0.1:%1/devices/remote").arg(port));
             url.setQuery(query);
             // The padding is 900 * 1,024 = 921,600 characters, so a full run of 300 states comes
             // to about 264 MB.
             const QString state = QString::fromUtf8(
                 QJsonDocument(
                     QJsonObject{{QStringLiteral("type"), QStringLiteral("state")},
                                 {QStringLiteral("data"),
                                  QJsonObject{{QStringLiteral("pad"), QString(900 * 1024, u'x')}}}})
                     .toJson(QJsonDocument::Compact));
             auto *timer = new QTimer;
             auto sent = std::make_shared<int>(0);
             QObject::connect(timer, &QTimer::timeout, [sender, state, sent, timer] {
                 if (sender->state() != QAbstractSocket::ConnectedState || *sent >= 300)
                     return;
                 // Holds back while 4 MB are still unsent. With states of 0.88 MB that means about
                 // five queued at a time, which bounds this process's own memory when the server
                 // reads slowly.
                 if (sender->bytesToWrite() < 4 * 1024 * 1024) {
                     sender->sendTextMessage(state);
                     ++*sent;
                 }
             });
             sender->open(url);
             timer->start(10);
             // Deleting the timer also frees its lambda's hold on the sender; the deleter's own
             // captures release both devices.
             return std::shared_ptr<void>(new int, [silent, sender, timer](int *p) {
                 delete timer;
                 delete p;
             });
         },
         false},
        {QStringLiteral("image-bombs"),
         [bomb](quint16 port, const QString &token) -> std::shared_ptr<void> {
             auto sockets = std::make_shared<Sockets>();
             const QByteArray raw = upload(token, bomb);
             for (int i = 0; i < 20; ++i) {
                 auto s = std::make_unique<QTcpSocket>();
                 s->connectToHost(QHostAddress::LocalHost, port);
                 s->write(raw);
                 sockets->push_back(std::move(s));
             }
             return sockets;
         },
         false},
        {QStringLiteral("logins"),
         [](quint16 port, const QString &) -> std::shared_ptr<void> {
             // Aims at another address than the normal client's, whose account run() created. All
             // 1,000 requests are sent inside this call, before the probing starts.
             const QByteArray raw =
                 logIn(QStringLiteral("victim@example.com"), QStringLiteral("guess"));
             for (int i = 0; i < 1000; ++i) {
                 QTcpSocket s;
                 s.connectToHost(QHostAddress::LocalHost, port);
                 if (s.waitForConnected(2000)) {
                     s.write(raw);
                     // The bytes must have been handed to the system before abort(), which
                     // discards whatever Qt still buffers.
                     s.waitForBytesWritten(2000);
                 }
                 s.abort();
             }
             // Nothing has to stay alive: the sockets are already closed.
             return nullptr;
         },
         true},
        {QStringLiteral("slot-cycle"),
         [](quint16 port, const QString &token) -> std::shared_ptr<void> {
             // Every session uses the same device id, so the cycle is one device coming back again
             // and again.
             const QByteArray handshake = channelHandshake(token, QStringLiteral("flaky"));
             auto cycles = std::make_shared<int>(0);
             auto accepted = std::make_shared<int>(0);
             auto *timer = new QTimer;
             // A batch per tick, so the normal client still gets its turn on this thread.
             // Eight addresses, as several flaky devices of a household would be.
             QObject::connect(timer, &QTimer::timeout, [port, handshake, cycles, accepted] {
                 // At 25 a tick, 3,000 cycles take at least 120 ticks. The count rises in the
                 // loop's header, so a failed connection that hits `continue` counts as well.
                 for (int i = 0; i < 25 && *cycles < 3000; ++i, ++*cycles) {
                     QTcpSocket s;
                     s.bind(QHostAddress(QStringLiteral("127.0.1.%1").arg(1 + *cycles % 8)));
                     s.connectToHost(QHostAddress::LocalHost, port);
                     if (!s.waitForConnected(2000))
                         continue;
                     s.write(handshake);
                     s.waitForReadyRead(2000);
                     // Status 101 means the server switched to the channel protocol; a refused
                     // session has another status and is not counted.
                     if (s.peek(12).startsWith("HTTP/1.1 101"))
                         ++*accepted;
                     s.abort();
                 }
             });
             timer->start(10);
             // Also prints the totals. It runs when run() returns, so this line follows the
             // attack's figures.
             return std::shared_ptr<void>(new int, [timer, cycles, accepted](int *p) {
                 std::printf("%-12s %d of %d sessions opened, then dropped\n", "slot-cycle",
                             *accepted, *cycles);
                 delete timer;
                 delete p;
             });
         },
         false},
        {QStringLiteral("decode-bombs"),
         [dayOfSilence](quint16 port, const QString &token) -> std::shared_ptr<void> {
             // The form is built once and the same bytes go out on all 20 connections.
             return sendAll(port, songUpload(token, dayOfSilence), 20);
         },
         false},
        {QStringLiteral("login-uploads"),
         [hourOfSilence](quint16 port, const QString &token) -> std::shared_ptr<void> {
             return sendAll(port, songUpload(token, hourOfSilence), 40);
         },
         true},
    };
    // One after another, each on its own server, so no attack inherits the memory or load left by
    // the one before.
    for (const Attack &attack : attacks) {
        if (only.isEmpty() || only == attack.name)
            run(arguments, attack, seconds);
    }
    return 0;
}
