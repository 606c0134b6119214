// Hostile clients against a real server: memory they must not be able to pin, slots they
// must not be able to hold, guessing, foreign hosts and malformed text.
#include "testsupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>
#include <QtEndian>
#include <QtTest>

#include <memory>
#include <vector>

#include <csignal>

using namespace ostrel::test;

namespace {

// The tests act as clients, raw over QTcpSocket or as a QWebSocket Device, and judge the server by
// its status codes, its memory, its exit code and the files it leaves. The helpers below build
// exact request bytes, so that a test can cut, stall or pipeline them. Most tests share server_
// and account_, which initTestCase() sets up and cleanupTestCase() checks by exit code. Tests that
// stop, flood or reconfigure a server, or damage its data, start their own. Those about devices,
// throttling and log-out also take a fresh account, so their counts don't mix with another test's.
const QByteArray kBoundary = "----ostrelHostileBoundary";

QByteArray compact(const QJsonObject &object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Percent-encoding keeps any name inside the request line: "Bad\nName" travels as Bad%0AName, so
// controlCharactersAreRefused() reaches the check on the decoded name instead of sending a broken
// request.
QByteArray channelTarget(const QString &token, const QString &deviceId,
                         const QString &name = QStringLiteral("Laptop")) {
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("token"), token);
    query.addQueryItem(QStringLiteral("device_id"), deviceId);
    query.addQueryItem(QStringLiteral("name"), name);
    query.addQueryItem(QStringLiteral("platform"), QStringLiteral("linux"));
    return "/devices/remote?" + query.query(QUrl::FullyEncoded).toUtf8();
}

// Entries in extraHeaders must each end in \r\n, because the blank line that ends the head follows
// them directly. The key can be constant: the raw-socket callers look at the status and the body,
// not at the accept value.
QByteArray handshake(const QByteArray &target, const QByteArray &extraHeaders = {}) {
    return "GET " + target +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
           extraHeaders + "\r\n";
}

// A device that records what it is sent.
class Device : public QObject {
public:
    // Both handlers are connected before open(), so no early message or refusal is missed. Text
    // that is not a JSON object is recorded as an empty object, which still counts in
    // received.size().
    Device(quint16 port, const QString &token, const QString &id) {
        connect(&socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
            received.append(QJsonDocument::fromJson(text.toUtf8()).object());
        });
        connect(&socket, &QWebSocket::disconnected, this, [this] { closed = true; });
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port) +
                         QString::fromUtf8(channelTarget(token, id))));
    }
    // Spins the event loop until the WebSocket handshake is done. A refused connection sets closed
    // and ends the wait at once instead of after 15 s; the result comes from the socket's state,
    // so a refusal and a timeout both give false.
    bool waitOpen() {
        const QDeadlineTimer deadline(15000);
        while (socket.state() != QAbstractSocket::ConnectedState && !closed &&
               !deadline.hasExpired())
            QTest::qWait(10);
        return socket.state() == QAbstractSocket::ConnectedState;
    }
    // Searches the whole history, so it stays true once the message has come, however many others
    // follow it.
    bool sawGone(const QString &id) const {
        for (const QJsonObject &m : received) {
            if (m.value(QLatin1String("type")).toString() == QLatin1String("gone") &&
                m.value(QLatin1String("device")).toString() == id)
                return true;
        }
        return false;
    }

    QWebSocket socket;
    QList<QJsonObject> received;
    bool closed = false;
};

// A declared 12,000 x 12,000 BMP whose pixels never come: only the header is read.
QByteArray bmpBombHeader() {
    QByteArray out(54, '\0');
    out[0] = 'B';
    out[1] = 'M';
    qToLittleEndian<quint32>(54 + 1000, out.data() + 2);
    qToLittleEndian<quint32>(54, out.data() + 10);
    qToLittleEndian<quint32>(40, out.data() + 14);
    qToLittleEndian<qint32>(12000, out.data() + 18);
    qToLittleEndian<qint32>(12000, out.data() + 22);
    qToLittleEndian<quint16>(1, out.data() + 26);
    qToLittleEndian<quint16>(24, out.data() + 28);
    return out + QByteArray(1000, '\x7f');
}

// Varies the artist and the thumbnail of a song form, so that a refusal can be put down to the one
// part a test spoils. Callers must send kBoundary in their headers too.
QByteArray uploadBody(const QByteArray &artist, const QByteArray &thumbnail) {
    return songUploadForm(kBoundary, artist, thumbnail);
}

QByteArray logInBody(const QString &email, const QString &password) {
    return compact({{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
}

// The counterpart of uploadBody() for a spoiled song: the cover, names and colour are valid, which
// leaves the audio as the only reason for a refusal.
QByteArray uploadOf(const QByteArray &song, const QByteArray &fileName) {
    return multipartBody({{"song", song, fileName},
                          {"thumbnail", pngFile(8, 8), "cover.png", "image/png"},
                          {"artist", "Bomber", {}},
                          {"song_name", "Quiet", {}},
                          {"hex_code", "1db954", {}}},
                         kBoundary);
}

// Waits for one of the socket's signals, without the polling step of QTRY_*, for tests that
// open thousands of sessions.
template <typename... Signals> void waitForAny(QWebSocket &socket, Signals... signals) {
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    (QObject::connect(&socket, signals, &loop, &QEventLoop::quit), ...);
    deadline.start(15000);
    loop.exec();
}

// A code of -1 means the process did not exit by itself: it crashed, never started or was killed
// after the timeout. That keeps such runs apart from a deliberate exit with 1.
struct Run {
    int code = -1;
    QByteArray err;
};

// The server on this data folder until it exits by itself (at most 30 s).
Run runServerOn(const QString &dataFolder) {
    QProcess p;
    p.start(LocalServer::binaryPath(),
            {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), dataFolder});
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return {-1, p.readAllStandardError()};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardError()};
}

// Overwrites the b-tree header of the database page that holds `marker`.
bool damagePageHolding(const QString &databasePath, const QByteArray &marker) {
    QFile file(databasePath);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const QByteArray bytes = file.readAll();
    const qsizetype at = bytes.indexOf(marker);
    if (at < 0 || bytes.size() < 100)
        return false;
    // SQLite keeps its page size big-endian at offset 16 of the file, and the stored value 1
    // stands for 65,536, which does not fit in two bytes. Bytes 10 00 (hex) give 4,096; a marker
    // at offset 13,000 is then on page 3, which starts at 12,288.
    int pageSize = (quint8(bytes[16]) << 8) | quint8(bytes[17]);
    if (pageSize == 1)
        pageSize = 65536;
    const qint64 page = at / pageSize;
    // The first page begins with the database header, not with a b-tree header. Overwriting it
    // would spoil the file as a whole instead of one table's page.
    if (page == 0)
        return false;
    // A b-tree page starts with its type byte, and 0xff is no valid type, so SQLite reports
    // corruption when it reads this page. The other pages stay intact.
    return file.seek(page * pageSize) && file.write(QByteArray(8, '\xff')) == 8;
}

} // namespace

// Qt Test runs the slots in the order they are declared and pairs each one with the slot of the
// same name plus _data, so a rename must change both.
class TestHostile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void deviceThatNeverReadsIsDropped();
    void devicesPerAccountAreCapped();
    void pipeliningWithoutReadingDoesNotPinMemory();
    void tricklingClientsGet408_data();
    void tricklingClientsGet408();
    void idleSocketsCannotHoldEverySlot();
    void failedLogInsAreThrottled_data();
    void failedLogInsAreThrottled();
    void hashingQueueIsBounded();
    void foreignHostsAndContentTypes_data();
    void foreignHostsAndContentTypes();
    void logOutRevokesTheTokenAndItsChannels();
    void channelClosesWhenItsTokenExpires();
    void headAnswersCarryNoBody();
    void controlCharactersAreRefused_data();
    void controlCharactersAreRefused();
    void oversizedHandshakeGetsAJsonAnswer();
    void imageBombsAreRefusedBeforeDecoding();
    void mediaWithoutARowIsRemovedAtStart();
    void uploadsInFlightAtShutdownAreAnswered_data();
    void uploadsInFlightAtShutdownAreAnswered();
    void closedChannelSessionsGiveBackTheirSlots_data();
    void closedChannelSessionsGiveBackTheirSlots();
    void decodeBombsAreRefused_data();
    void decodeBombsAreRefused();
    void lostOrDamagedDataIsNeverSwept_data();
    void lostOrDamagedDataIsNeverSwept();
    void repeatedChannelTokenIsReadOnce();

private:
    // The limit of 3 lets devicesPerAccountAreCapped() reach it with a fourth connection. It also
    // binds every other test on this server, so a test that opens channels under several device
    // ids should use an account of its own.
    LocalServer server_{{QStringLiteral("--max-devices"), QStringLiteral("3")}};
    Account account_;
};

// The file limit is raised before the server starts because a child process inherits its parent's
// limits. If a check fails here, Qt Test skips the test functions, which would have no server or
// token to work with.
void TestHostile::initTestCase() {
    raiseOpenFilesLimit(); // a thousand sockets
    QVERIFY(server_.start());
    account_ = createAccount(server_.port());
    QVERIFY(!account_.token.isEmpty());
}

void TestHostile::deviceThatNeverReadsIsDropped() {
    const Account account = createAccount(server_.port());
    Device sender(server_.port(), account.token, QStringLiteral("sender"));
    QVERIFY(sender.waitOpen());

    // The silent device shakes hands, then never reads again.
    QTcpSocket silent;
    // With a bounded buffer Qt stops reading from the kernel once 4 KB are waiting. The kernel's
    // buffers then fill up and the server's writes to this peer stall, as they would with a client
    // that hangs.
    silent.setReadBufferSize(4096);
    silent.connectToHost(QHostAddress::LocalHost, server_.port());
    QVERIFY(silent.waitForConnected(5000));
    silent.write(handshake(channelTarget(account.token, QStringLiteral("silent"))));
    // peek() leaves the bytes where they are, so looking at the handshake answer does not make
    // room for more data.
    QTRY_VERIFY_WITH_TIMEOUT(silent.peek(4096).contains("\r\n\r\n"), 15000);
    QVERIFY(silent.peek(12).startsWith("HTTP/1.1 101"));
    QTRY_VERIFY_WITH_TIMEOUT(sender.received.size() >= 2, 15000); // its own list, then both

    const QJsonObject state{
        {QStringLiteral("type"), QStringLiteral("state")},
        {QStringLiteral("data"), QJsonObject{{QStringLiteral("pad"), QString(900 * 1024, u'x')}}}};
    const QString text = QString::fromUtf8(compact(state));
    // Far more than any kernel buffers hold: without a bound the server keeps all of it.
    for (int i = 0; i < 60 && !sender.sawGone(QStringLiteral("silent")); ++i) {
        sender.socket.sendTextMessage(text);
        // Waiting for the sender's own queue to drain keeps the backlog on the server's side, and
        // it runs the event loop that delivers the "gone" message.
        QTRY_VERIFY_WITH_TIMEOUT(sender.socket.bytesToWrite() == 0, 15000);
    }
    QTRY_VERIFY_WITH_TIMEOUT(sender.sawGone(QStringLiteral("silent")), 30000);
}

void TestHostile::devicesPerAccountAreCapped() {
    const Account account = createAccount(server_.port());
    std::vector<std::unique_ptr<Device>> devices;
    // The vector keeps d0 to d2 connected until the test ends; a device destroyed early would free
    // a place and the fourth would be let in.
    for (int i = 0; i < 3; ++i) {
        devices.push_back(
            std::make_unique<Device>(server_.port(), account.token, QStringLiteral("d%1").arg(i)));
        QVERIFY(devices.back()->waitOpen());
    }
    const Reply refused = exchange(
        server_.port(), handshake(channelTarget(account.token, QStringLiteral("one-too-many"))));
    QCOMPARE(refused.status, 409);
    QCOMPARE(refused.detail(), QStringLiteral("This account already has 3 devices connected."));
    // A device coming back replaces its old connection, cap or not.
    Device again(server_.port(), account.token, QStringLiteral("d0"));
    QVERIFY(again.waitOpen());
}

void TestHostile::pipeliningWithoutReadingDoesNotPinMemory() {
    // The stored songs give each list answer its size. With about 8 KB per answer, 6,000 answers
    // come to some 48 MB, twice the 24 MB of growth allowed below, so a server that queued them
    // all would fail.
    for (int i = 0; i < 20; ++i) {
        const Reply stored =
            request(server_.port(), "POST", "/song/upload",
                    multipartHeaders(account_.token, kBoundary), uploadBody("A", pngFile(8, 8)));
        QCOMPARE(stored.status, 201);
    }
    const qint64 before = server_.residentKb();
    QTcpSocket socket;
    socket.setReadBufferSize(4096);
    socket.connectToHost(QHostAddress::LocalHost, server_.port());
    QVERIFY(socket.waitForConnected(5000));
    const QByteArray one = "GET /song/list?limit=100 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                           "Authorization: Bearer " +
                           account_.token.toUtf8() + "\r\n\r\n";
    const int count = 6000; // about 8 KB of answer each
    for (int i = 0; i < count; ++i)
        socket.write(one);
    // Either the server takes every request in (and, unbounded, queues every answer) or it
    // stops reading; in both cases its memory has settled by then.
    QDeadlineTimer settle(10000);
    while (socket.bytesToWrite() > 0 && !settle.hasExpired())
        QTest::qWait(50);
    const qint64 grownKb = server_.settledGrowthKb(before, 24 * 1024);
    QVERIFY2(grownKb < 24 * 1024, qPrintable(QStringLiteral("grew by %1 KB").arg(grownKb)));

    // The connection still works: reading now gets every answer.
    socket.setReadBufferSize(0);
    // Counts status lines in a stream cut at arbitrary points. The marker is 13 bytes long, so
    // keeping the last 12 lets one split across two reads be found, while a marker already counted
    // can never be left whole in the tail and counted twice.
    int answers = 0;
    QByteArray tail;
    QDeadlineTimer deadline(120000);
    while (answers < count && !deadline.hasExpired()) {
        // A false result alone does not end the loop, since bytes that arrived earlier may still
        // be waiting to be read.
        if (!socket.waitForReadyRead(5000) && socket.bytesAvailable() == 0)
            break;
        tail += socket.readAll();
        qsizetype at = 0;
        while ((at = tail.indexOf("HTTP/1.1 200 ", at)) >= 0) {
            ++answers;
            at += 13;
        }
        tail = tail.right(12);
    }
    QCOMPARE(answers, count);
}

void TestHostile::tricklingClientsGet408_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("trickle");
    // Neither row can finish in time. The first never sends the blank line that ends a head, and
    // its 228 bytes at 300 ms each take about 68 s; the second has a complete head but needs 150 s
    // for its 500 bytes. Both outlast the test's 40 s, so only the server's own deadline can end
    // them.
    QTest::newRow("head a byte at a time")
        << QByteArray() << QByteArray("GET /auth HTTP/1.1\r\nX-Slow: " + QByteArray(200, 'a'));
    QTest::newRow("body a byte at a time")
        << QByteArray("POST /auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                      "Content-Type: application/json\r\nContent-Length: 500\r\n\r\n")
        << QByteArray(500, ' ');
}

void TestHostile::tricklingClientsGet408() {
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, trickle);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server_.port());
    QVERIFY(socket.waitForConnected(5000));
    socket.write(head);
    // One byte every 300 ms keeps an idle timer alive forever; the deadline must not care.
    QByteArray received;
    QDeadlineTimer deadline(40000);
    qsizetype sent = 0;
    while (!received.contains("\r\n\r\n") && !deadline.hasExpired() &&
           socket.state() == QAbstractSocket::ConnectedState) {
        if (sent < trickle.size())
            socket.write(trickle.mid(sent++, 1));
        // This wait also sets the pace of the trickle. Once the bytes run out, the loop goes on
        // listening without sending.
        socket.waitForReadyRead(300);
        received += socket.readAll();
    }
    received += socket.readAll();
    QVERIFY2(received.startsWith("HTTP/1.1 408 "), received.constData());
    QVERIFY(received.contains("Connection: close"));
}

void TestHostile::idleSocketsCannotHoldEverySlot() {
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    // More sockets than the 1,000 connections the whole server takes. They stay in the vector,
    // open on this side, while the real request is made, so that request succeeds only if the
    // server gives up idle connections of its own accord.
    for (int i = 0; i < 1100; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, server_.port());
        if (!socket->waitForConnected(5000))
            break;
        socket->write("G"); // a head begun, never finished
        idle.push_back(std::move(socket));
    }
    QVERIFY(idle.size() > 1000);
    // Lets Qt send the single bytes still in its write buffers, so that the sockets count as heads
    // begun and not as silent connections.
    QCoreApplication::processEvents();
    const Reply reply = request(server_.port(), "GET", "/auth", bearer(account_.token));
    QCOMPARE(reply.status, 200);
}

void TestHostile::failedLogInsAreThrottled_data() {
    QTest::addColumn<bool>("knownEmail");
    // Both rows must give the same 401s and then a 429; a difference would reveal which addresses
    // have an account.
    QTest::newRow("known e-mail") << true;
    QTest::newRow("unknown e-mail") << false;
}

void TestHostile::failedLogInsAreThrottled() {
    QFETCH(bool, knownEmail);
    const Account account = createAccount(server_.port());
    // The time stamp makes the unknown address new on each run, so its failures start from zero.
    const QString email =
        knownEmail
            ? account.email
            : QStringLiteral("nobody-%1@example.com").arg(QDateTime::currentMSecsSinceEpoch());
    // Five is the default freeFailures of LoginThrottle::Policy: these attempts are checked and
    // refused with 401, and the sixth has to wait. The range accepted for Retry-After matches the
    // default first delay of 1,000 ms and the cap of 30,000 ms.
    for (int i = 0; i < 5; ++i) {
        const Reply wrong = request(server_.port(), "POST", "/auth/login", jsonContent(),
                                    logInBody(email, QStringLiteral("wrong guess")));
        QCOMPARE(wrong.status, 401);
    }
    // Even the right password waits now: the throttle must not tell guesses apart.
    const Reply throttled = request(server_.port(), "POST", "/auth/login", jsonContent(),
                                    logInBody(email, QStringLiteral("correct horse")));
    QCOMPARE(throttled.status, 429);
    const int retryAfter = throttled.header("retry-after").toInt();
    QVERIFY(retryAfter >= 1 && retryAfter <= 30);
    // An address without an account has no right password with which to show the way back in.
    if (!knownEmail)
        return;
    // The owner is back in after the short wait.
    QTest::qWait(retryAfter * 1000 + 100);
    const Reply owner = request(server_.port(), "POST", "/auth/login", jsonContent(),
                                logInBody(email, QStringLiteral("correct horse")));
    QCOMPARE(owner.status, 200);
}

void TestHostile::hashingQueueIsBounded() {
    // Sign-ups rather than log-ins: failed log-ins from one address are throttled after a
    // few, and on a loaded machine the throttle, not the queue, answered the flood.
    LocalServer flooded;
    QVERIFY(flooded.start());
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    // The count stays below the 256 slots of one address, so it is the hashing queue that refuses
    // requests and not the connection limit. Each client signs up with a different e-mail, so no
    // request fails as a duplicate.
    for (int i = 0; i < 150; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, flooded.port());
        QVERIFY(socket->waitForConnected(5000));
        clients.push_back(std::move(socket));
    }
    // All connected first, then every request in one go, so the flood arrives faster than
    // the hashing threads can drain it.
    for (std::size_t i = 0; i < clients.size(); ++i) {
        const QByteArray body =
            compact({{QStringLiteral("name"), QStringLiteral("Flood")},
                     {QStringLiteral("email"), QStringLiteral("flood%1@example.com").arg(i)},
                     {QStringLiteral("password"), QStringLiteral("correct horse")}});
        clients[i]->write("POST /auth/signup HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                          "Content-Type: application/json\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }
    // Pushes out what write() only buffered; without it the requests would leave one by one as the
    // loop below waits on each socket.
    for (auto &socket : clients)
        socket->flush();
    int busy = 0;
    int created = 0;
    for (auto &socket : clients) {
        QByteArray answer;
        QDeadlineTimer deadline(120000);
        while (!answer.contains("\r\n\r\n") && !deadline.hasExpired()) {
            socket->waitForReadyRead(1000);
            answer += socket->readAll();
        }
        if (answer.startsWith("HTTP/1.1 503 ")) {
            QVERIFY(answer.contains("Retry-After: 1"));
            ++busy;
        } else {
            QVERIFY2(answer.startsWith("HTTP/1.1 201 "), answer.left(200).constData());
            ++created;
        }
    }
    // Both sides are checked: some requests must be turned away, which shows the bound exists, and
    // at least 32 must succeed, so a server that refuses nearly everything does not pass.
    QVERIFY(busy > 0);
    QVERIFY(created >= 32);
    QCOMPARE(flooded.stop(), 0);
}

void TestHostile::foreignHostsAndContentTypes_data() {
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<int>("status");
    const QByteArray login = logInBody(QStringLiteral("someone@example.com"), QStringLiteral("x"));
    auto post = [&](const QByteArray &host, const QByteArray &type) {
        return "POST /auth/login HTTP/1.1\r\nHost: " + host +
               "\r\nConnection: close\r\nContent-Type: " + type +
               "\r\nContent-Length: " + QByteArray::number(login.size()) + "\r\n\r\n" + login;
    };
    auto get = [](const QByteArray &host) {
        return "GET /media/00000000000000000000000000000000.png HTTP/1.1\r\nHost: " + host +
               "\r\nConnection: close\r\n\r\n";
    };
    // The codes show how far a request got. 421 stops at the Host header, whatever the method or
    // path. 404 means the host was accepted and the file looked up; 415 means the content type was
    // refused. 401 means the JSON was read and the log-in itself failed.
    QTest::newRow("rebound name") << get("attacker.example:8642") << 421;
    QTest::newRow("rebound name on the channel")
        << handshake("/devices/remote?token=x&device_id=y").replace("127.0.0.1", "evil.example")
        << 421;
    QTest::newRow("rebound name editing a playlist")
        << QByteArray("DELETE /playlists/00000000000000000000000000000000 HTTP/1.1\r\n"
                      "Host: attacker.example\r\nConnection: close\r\n\r\n")
        << 421;
    QTest::newRow("localhost") << get("localhost:8642") << 404;
    QTest::newRow("IPv4 loopback") << get("127.0.0.1") << 404;
    QTest::newRow("IPv6 loopback") << get("[::1]:8642") << 404;
    QTest::newRow("form post") << post("127.0.0.1", "application/x-www-form-urlencoded") << 415;
    QTest::newRow("plain text post") << post("127.0.0.1", "text/plain") << 415;
    QTest::newRow("JSON with charset")
        << post("127.0.0.1", "application/json; charset=utf-8") << 401;
}

void TestHostile::foreignHostsAndContentTypes() {
    QFETCH(QByteArray, raw);
    QFETCH(int, status);
    const Reply reply = exchange(server_.port(), raw);
    QVERIFY(reply.ok);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.header("content-type"), QByteArray("application/json"));
}

// The channel is opened before the log-out, so the test covers connections that passed their token
// check earlier. The second DELETE shows that a revoked token cannot even log out again.
void TestHostile::logOutRevokesTheTokenAndItsChannels() {
    const Account account = createAccount(server_.port());
    Device device(server_.port(), account.token, QStringLiteral("phone"));
    QVERIFY(device.waitOpen());
    const Reply out = request(server_.port(), "DELETE", "/auth", bearer(account.token));
    QCOMPARE(out.status, 204);
    QCOMPARE(request(server_.port(), "GET", "/auth", bearer(account.token)).status, 401);
    QTRY_VERIFY_WITH_TIMEOUT(device.closed, 15000);
    QCOMPARE(request(server_.port(), "DELETE", "/auth", bearer(account.token)).status, 401);
}

void TestHostile::channelClosesWhenItsTokenExpires() {
    // Four seconds is long enough to sign up and open the channel, and short enough to wait for.
    // The device sends nothing after that, so the close has to come from the server's own timing
    // and not from a check on an incoming message.
    LocalServer shortLived{{QStringLiteral("--token-lifetime"), QStringLiteral("4s")}};
    QVERIFY(shortLived.start());
    const Account account = createAccount(shortLived.port());
    Device device(shortLived.port(), account.token, QStringLiteral("tablet"));
    QVERIFY(device.waitOpen());
    QTRY_VERIFY_WITH_TIMEOUT(device.closed, 30000);
    QCOMPARE(shortLived.stop(), 0);
}

void TestHostile::headAnswersCarryNoBody() {
    // Each HEAD is followed on the same connection by a GET whose answer must parse.
    for (const QByteArray &target :
         {QByteArray("/song/list"), QByteArray("/auth"), QByteArray("/playlists")}) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server_.port());
        QVERIFY(socket.waitForConnected(5000));
        const QByteArray auth = "Authorization: Bearer " + account_.token.toUtf8() + "\r\n";
        // Both requests go out together. A body wrongly sent after the HEAD answer would stand
        // where the GET's status line is expected, right after the first blank line. The
        // "Connection: close" on the GET ends the read loop without a 5 s timeout.
        socket.write("HEAD " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + auth +
                     "\r\nGET /auth HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + auth +
                     "\r\n");
        QByteArray received;
        while (socket.waitForReadyRead(5000))
            received += socket.readAll();
        received += socket.readAll();
        const qsizetype firstEnd = received.indexOf("\r\n\r\n");
        QVERIFY(firstEnd > 0);
        QVERIFY2(received.mid(firstEnd + 4).startsWith("HTTP/1.1 200 "), received.constData());
    }
}

void TestHostile::controlCharactersAreRefused_data() {
    QTest::addColumn<QString>("text");
    // QStringLiteral takes its length from the literal, so the text goes on past the NUL; built
    // from a plain C string it would end at "Bad".
    QTest::newRow("NUL") << QStringLiteral("Bad\u0000Name");
    QTest::newRow("escape") << QStringLiteral("Bad\u001b[31mName");
    QTest::newRow("line break") << QStringLiteral("Bad\nName");
    QTest::newRow("bidi override") << QStringLiteral("Bad\u202eemaN");
    QTest::newRow("C1 control") << QStringLiteral("Bad\u0085Name");
}

// Sends the same text through four ways in: a sign-up's JSON, a multipart field, a playlist's JSON
// and the channel's query string. The e-mail can be fixed because no sign-up here succeeds.
void TestHostile::controlCharactersAreRefused() {
    QFETCH(QString, text);
    const QJsonObject signUp{{QStringLiteral("name"), text},
                             {QStringLiteral("email"), QStringLiteral("cc@example.com")},
                             {QStringLiteral("password"), QStringLiteral("correct horse")}};
    const Reply account =
        request(server_.port(), "POST", "/auth/signup", jsonContent(), compact(signUp));
    QCOMPARE(account.status, 422);
    QCOMPARE(account.detail(), QStringLiteral("Name must not contain control characters."));

    const Reply upload =
        request(server_.port(), "POST", "/song/upload", multipartHeaders(account_.token, kBoundary),
                uploadBody(text.toUtf8(), pngFile(8, 8)));
    QCOMPARE(upload.status, 422);
    QCOMPARE(upload.detail(), QStringLiteral("artist must not contain control characters."));

    const Reply playlist = request(server_.port(), "POST", "/playlists", bearer(account_.token),
                                   compact({{QStringLiteral("name"), text}}));
    QCOMPARE(playlist.status, 422);
    QCOMPARE(playlist.detail(), QStringLiteral("Name must not contain control characters."));

    const Reply device = exchange(
        server_.port(), handshake(channelTarget(account_.token, QStringLiteral("cc"), text)));
    QCOMPARE(device.status, 422);
}

void TestHostile::oversizedHandshakeGetsAJsonAnswer() {
    // Token and target are valid, so the 12 KB header is the only reason for a refusal. Reading
    // the detail shows that an upgrade request gets the same kind of JSON error as the REST
    // endpoints.
    const Reply reply =
        exchange(server_.port(), handshake(channelTarget(account_.token, QStringLiteral("big")),
                                           "X-Filler: " + QByteArray(12 * 1024, 'a') + "\r\n"));
    QVERIFY(reply.ok);
    QCOMPARE(reply.status, 431);
    QCOMPARE(reply.detail(), QStringLiteral("Request headers are too large."));
}

void TestHostile::imageBombsAreRefusedBeforeDecoding() {
    const Reply reply =
        request(server_.port(), "POST", "/song/upload", multipartHeaders(account_.token, kBoundary),
                uploadBody("Bomber", bmpBombHeader()));
    QCOMPARE(reply.status, 422);
    QCOMPARE(reply.detail(), QStringLiteral("thumbnail is larger than 16 megapixels."));
}

void TestHostile::mediaWithoutARowIsRemovedAtStart() {
    // Declared before both servers so that the folder outlives them and the second run finds the
    // first one's files.
    QTemporaryDir data;
    QString kept;
    {
        LocalServer first;
        first.setDataFolder(data.path());
        QVERIFY(first.start());
        const Account account = createAccount(first.port());
        const Reply stored = request(first.port(), "POST", "/song/upload",
                                     multipartHeaders(account.token, kBoundary),
                                     uploadBody("Keeper", pngFile(8, 8)));
        QCOMPARE(stored.status, 201);
        kept = stored.object().value(QLatin1String("song_url")).toString();
        QCOMPARE(first.stop(), 0);
    }
    // What a crash between writing a file and inserting its row leaves behind.
    const QString orphan =
        data.path() + QStringLiteral("/media/0123456789abcdef0123456789abcdef.mp3");
    QFile file(orphan);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("ID3");
    file.close();

    LocalServer second;
    second.setDataFolder(data.path());
    QVERIFY(second.start());
    // Checked straight after start(), so the sweep must be done by the time the server counts as
    // started. The request below shows that it spared the file that has a row.
    QVERIFY(!QFile::exists(orphan));
    QCOMPARE(request(second.port(), "GET", kept.toUtf8()).status, 200);
    QCOMPARE(second.stop(), 0);
}

void TestHostile::uploadsInFlightAtShutdownAreAnswered_data() {
    QTest::addColumn<bool>("bodyCompletes");
    QTest::addColumn<int>("status");
    QTest::newRow("rest of the body arrives within the grace") << true << 201;
    QTest::newRow("rest of the body never arrives") << false << 503;
}

void TestHostile::uploadsInFlightAtShutdownAreAnswered() {
    QFETCH(bool, bodyCompletes);
    QFETCH(int, status);
    LocalServer server;
    QVERIFY(server.start());
    const Account account = createAccount(server.port());
    const QByteArray body = uploadBody("Late", pngFile(8, 8));
    const QByteArray raw =
        rawRequest("POST", "/song/upload", multipartHeaders(account.token, kBoundary), body);
    // Cuts in the middle of the body, so the head is always complete. With a head of 300 bytes and
    // a body of 1,000, raw has 1,300 bytes and the first 800 are sent: the head and half the body.
    const qsizetype half = raw.size() - body.size() / 2;

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(socket.waitForConnected(5000));
    socket.write(raw.first(half));
    QVERIFY(socket.waitForBytesWritten(5000));
    QTest::qWait(300); // the server has the first half
    QCOMPARE(::kill(pid_t(server.pid()), SIGTERM), 0);
    if (bodyCompletes) {
        QTest::qWait(500);
        socket.write(raw.sliced(half));
    }

    // The answer comes, then the server closes the connection and exits.
    QByteArray received;
    QDeadlineTimer deadline(15000);
    // Reads until the server closes the connection, which is part of what is tested. The answer
    // alone would not show that the shutdown goes on afterwards.
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        socket.waitForReadyRead(200);
        received += socket.readAll();
    }
    received += socket.readAll();
    QVERIFY2(received.startsWith("HTTP/1.1 " + QByteArray::number(status) + ' '),
             received.left(200).constData());
    const QJsonObject answer =
        QJsonDocument::fromJson(received.mid(received.indexOf("\r\n\r\n") + 4)).object();
    QTRY_VERIFY_WITH_TIMEOUT(!server.isRunning(), 15000);
    QCOMPARE(server.stop(), 0);

    const QDir data(server.dataFolder());
    QVERIFY(data.entryList({QStringLiteral("spool/*")}, QDir::Files).isEmpty());
    const QStringList media = QDir(data.filePath(QStringLiteral("media"))).entryList(QDir::Files);
    if (!bodyCompletes) {
        QCOMPARE(answer.value(QLatin1String("detail")).toString(),
                 QStringLiteral("The server is shutting down."));
        QVERIFY2(media.isEmpty(), qPrintable(media.join(u' ')));
        return;
    }
    // Stored for good: the next run serves it.
    QCOMPARE(media.size(), 2);
    QVERIFY(server.restart());
    const QString songUrl = answer.value(QLatin1String("song_url")).toString();
    QVERIFY(!songUrl.isEmpty());
    QCOMPARE(request(server.port(), "GET", songUrl.toUtf8()).status, 200);
    QCOMPARE(server.stop(), 0);
}

void TestHostile::closedChannelSessionsGiveBackTheirSlots_data() {
    QTest::addColumn<bool>("closeFrame");
    QTest::newRow("closed with a close frame") << true;
    QTest::newRow("connection dropped") << false;
}

void TestHostile::closedChannelSessionsGiveBackTheirSlots() {
    QFETCH(bool, closeFrame);
    const Account account = createAccount(server_.port());
    const QUrl url(QStringLiteral("ws://127.0.0.1:%1").arg(server_.port()) +
                   QString::fromUtf8(channelTarget(account.token, QStringLiteral("flaky"))));
    // More sessions from one address than it has slots (256), and more than the whole
    // server has (1,000): a day of reconnects on a flaky network.
    for (int i = 0; i < 1100; ++i) {
        QWebSocket socket;
        socket.open(url);
        waitForAny(socket, &QWebSocket::connected, &QWebSocket::disconnected);
        QVERIFY2(socket.state() == QAbstractSocket::ConnectedState,
                 qPrintable(QStringLiteral("session %1 was refused").arg(i)));
        if (closeFrame) {
            socket.close();
            // close() may already have finished, and then disconnected has been emitted and
            // waiting for it would cost the full 15 s.
            if (socket.state() != QAbstractSocket::UnconnectedState)
                waitForAny(socket, &QWebSocket::disconnected);
        } else {
            socket.abort();
        }
    }
    QCOMPARE(request(server_.port(), "GET", "/auth", bearer(account.token)).status, 200);
    Device last(server_.port(), account.token, QStringLiteral("flaky"));
    QVERIFY(last.waitOpen());
}

void TestHostile::decodeBombsAreRefused_data() {
    QTest::addColumn<QByteArray>("song");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("detail");
    const QString tooLong = QStringLiteral("song is longer than 60 minutes.");
    QTest::newRow("a minute of constant FLAC blocks") << constantFlac(60) << 201 << QString();
    QTest::newRow("61 minutes of constant FLAC blocks") << constantFlac(61 * 60) << 422 << tooLong;
    QTest::newRow("ten hours in 280 KB") << constantFlac(10 * 3600) << 422 << tooLong;
    // Twenty minutes is well under the 60 in the message, yet the upload must be refused: 192,000
    // samples x 8 channels x 1,200 s is about 1.84 billion samples. The limit therefore covers the
    // amount of decoded audio and not just the playing time.
    QTest::newRow("eight channels at 192 kHz for 20 minutes")
        << constantFlac(20 * 60, 192000, 8) << 422 << tooLong;
}

void TestHostile::decodeBombsAreRefused() {
    QFETCH(QByteArray, song);
    QFETCH(int, status);
    QFETCH(QString, detail);
    // A bomb is decoded up to what the longest song holds, so its check costs as much as that
    // song's: seconds on a sanitizer build, and several times more with the other tests running.
    constexpr int kLongestCheckMs = 120'000;
    const Reply reply =
        request(server_.port(), "POST", "/song/upload", multipartHeaders(account_.token, kBoundary),
                uploadOf(song, "quiet.flac"), kLongestCheckMs);
    QCOMPARE(reply.status, status);
    if (status != 201) {
        QCOMPARE(reply.detail(), detail);
        return;
    }
    // The waveform has 100 values for the accepted minute of constant sound, which shows that the
    // file was decoded and not merely let through.
    const QJsonArray waveform = reply.object().value(QLatin1String("waveform")).toArray();
    QCOMPARE(waveform.size(), 100);
}

void TestHostile::lostOrDamagedDataIsNeverSwept_data() {
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("message");
    QTest::newRow("database emptied") << QStringLiteral("empty") << QStringLiteral("is empty");
    QTest::newRow("database deleted") << QStringLiteral("missing") << QStringLiteral("is missing");
    QTest::newRow("users page damaged") << QStringLiteral("page") << QStringLiteral("is damaged");
    QTest::newRow("data folder in use")
        << QStringLiteral("in use") << QStringLiteral("Another ostrel-server");
}

void TestHostile::lostOrDamagedDataIsNeverSwept() {
    QFETCH(QString, damage);
    QFETCH(QString, message);
    QTemporaryDir data;
    const QString database = data.filePath(QStringLiteral("ostrel.sqlite"));
    LocalServer first;
    first.setDataFolder(data.path());
    QVERIFY(first.start());
    // The name doubles as the marker that damagePageHolding() looks for, so the two strings must
    // stay the same.
    const Account owner = createAccount(first.port(), QStringLiteral("PageOwner"));
    QVERIFY(!owner.token.isEmpty());
    const Reply stored =
        request(first.port(), "POST", "/song/upload", multipartHeaders(owner.token, kBoundary),
                uploadBody("Keeper", pngFile(8, 8)));
    QCOMPARE(stored.status, 201);
    const QString songUrl = stored.object().value(QLatin1String("song_url")).toString();
    // For "in use" the first server keeps running and holds the folder. In the other cases it must
    // exit before its database is touched.
    if (damage != QLatin1String("in use")) {
        QCOMPARE(first.stop(), 0);
        if (damage == QLatin1String("empty"))
            QVERIFY(QFile::resize(database, 0));
        else if (damage == QLatin1String("missing"))
            QVERIFY(QFile::remove(database));
        else
            QVERIFY(damagePageHolding(database, "PageOwner"));
    }
    const QDir media(data.filePath(QStringLiteral("media")));
    const QStringList before = media.entryList(QDir::Files);
    QCOMPARE(before.size(), 2);

    const Run second = runServerOn(data.path());
    // An exit code of 1 is a refusal to start; a crash or a server that kept running would show as
    // -1. The message must also name the reason, so that a refusal for some other cause does not
    // pass.
    QCOMPARE(second.code, 1);
    QVERIFY2(second.err.contains(message.toUtf8()), second.err.constData());
    // Without a database nothing tells which media files are wanted, so the error has to list them
    // by name. The comparison below then shows that none was deleted.
    if (damage == QLatin1String("empty") || damage == QLatin1String("missing")) {
        for (const QString &name : before)
            QVERIFY2(second.err.contains(name.toUtf8()), second.err.constData());
    }
    QCOMPARE(media.entryList(QDir::Files), before);
    if (damage == QLatin1String("in use")) {
        QCOMPARE(request(first.port(), "GET", songUrl.toUtf8()).status, 200);
        QCOMPARE(first.stop(), 0);
    }
}

void TestHostile::repeatedChannelTokenIsReadOnce() {
    // The check and the join must read the same copy: an empty first copy is no token.
    const QByteArray target = "/devices/remote?token=&token=" + account_.token.toUtf8() +
                              "&device_id=twice&name=Laptop&platform=linux";
    const Reply reply = exchange(server_.port(), handshake(target));
    QCOMPARE(reply.status, 401);
}

// The shared server must still be running after all the tests and exit with 0, which catches a
// crash that no single test noticed.
void TestHostile::cleanupTestCase() {
    QCOMPARE(server_.stop(), 0);
}

// Runs on a QCoreApplication, which supplies the event loop the sockets need without a display.
// The .moc include has to stay because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestHostile)
#include "tst_hostile.moc"
