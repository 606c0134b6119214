// Shared resources a busy or hostile load must not exhaust: file descriptors and the
// memory that decoding large covers takes.
#include "httpserver.h"
#include "images.h"
#include "testkit/log_capture.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// Answers every request with an empty JSON object.
class EmptyAnswers : public HttpHandler {
public:
    BodyPlan planBody(const HttpRequestHead &) override { return {}; }
    void handle(HttpRequest, Responder responder) override {
        responder.send(HttpResponse::json(200, "{}"));
    }
    std::optional<HttpResponse> checkUpgrade(const HttpRequestHead &) override {
        return HttpResponse::error(400, QStringLiteral("No channel here."));
    }
};

// The lowest descriptor number the next open() would get.
int lowestFreeDescriptor() {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
    return fd;
}

qint64 cpuTimeMs() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return (qint64(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

// CPU time of another process in ms, from /proc.
qint64 cpuTimeMs(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which may itself hold spaces and parentheses.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const qint64 ticks = fields.value(11).toLongLong() + fields.value(12).toLongLong();
    return ticks * 1000 / ::sysconf(_SC_CLK_TCK);
}

// "Max open files" soft and hard limit of a process.
std::pair<QByteArray, QByteArray> openFilesLimits(qint64 pid) {
    QFile limits(QStringLiteral("/proc/%1/limits").arg(pid));
    if (!limits.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : limits.readAll().split('\n')) {
        if (line.startsWith("Max open files")) {
            const QList<QByteArray> words = line.simplified().split(' ');
            return {words.value(3), words.value(4)};
        }
    }
    return {};
}

const QByteArray kBoundary = "----ostrelResourcesBoundary";

// Just under both decode limits (60 minutes; that many minutes of 48 kHz stereo), so each
// is accepted after seconds of decoding, from 45 KB on the wire.
QByteArray decodeLoadUpload() {
    static const QByteArray body =
        multipartBody({{"song", constantFlac(59 * 60, 48000, 2), "quiet.flac"},
                       {"thumbnail", pngFile(8, 8), "cover.png", "image/png"},
                       {"artist", "Load", {}},
                       {"song_name", "Quiet", {}},
                       {"hex_code", "1db954", {}}},
                      kBoundary);
    return body;
}

std::unique_ptr<QTcpSocket> sendRaw(quint16 port, const QByteArray &raw) {
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, port);
    if (socket->waitForConnected(5000)) {
        socket->write(raw);
        socket->flush();
    }
    return socket;
}

// The status of a complete answer head on the socket, 0 while none has come.
int answeredStatus(QTcpSocket &socket, QByteArray &received) {
    received += socket.readAll();
    if (!received.contains("\r\n\r\n"))
        return 0;
    return received.mid(9, 3).toInt();
}

LocalServer::Options descriptorLimits(quint64 soft, quint64 hard) {
    LocalServer::Options options;
    options.openFilesSoftLimit = soft;
    options.openFilesHardLimit = hard;
    return options;
}

} // namespace

class TestResources : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void softDescriptorLimitIsRaised();
    void lowDescriptorLimitLeavesRoomForNewClients();
    void acceptingPausesWhileOutOfDescriptors();
    void largeCoversAreDecodedOneAtATime();
    void logInsAreAnsweredWhileUploadsDecode();
    void uploadsOfClientsThatLeftAreNotStored();
};

void TestResources::initTestCase() {
    raiseOpenFilesLimit();
}

void TestResources::softDescriptorLimitIsRaised() {
    LocalServer server(descriptorLimits(256, 4096));
    QVERIFY(server.start());
    const auto [soft, hard] = openFilesLimits(server.pid());
    QCOMPARE(hard, QByteArray("4096"));
    QCOMPARE(soft, QByteArray("4096"));
    QCOMPARE(server.stop(), 0);
}

void TestResources::lowDescriptorLimitLeavesRoomForNewClients() {
    // Room for far fewer connections than the idle sockets below: without headroom the
    // server runs out of descriptors and a newcomer waits in the kernel's queue for good.
    LocalServer server(descriptorLimits(200, 200));
    QVERIFY(server.start());

    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < 300; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QHostAddress::LocalHost, server.port());
    }
    QTest::qWait(2000); // the server takes in what it can
    const qint64 cpuBefore = cpuTimeMs(server.pid());
    for (int i = 0; i < 3; ++i) {
        const Reply reply = request(server.port(), "GET", "/auth");
        QVERIFY2(reply.ok, "a normal client got no answer");
        QCOMPARE(reply.status, 401);
    }
    QTest::qWait(1000);
    // Not spinning on a full descriptor table: a busy loop would use the whole second.
    const qint64 cpuUsed = cpuTimeMs(server.pid()) - cpuBefore;
    QVERIFY2(cpuUsed < 700, qPrintable(QStringLiteral("%1 ms of CPU").arg(cpuUsed)));
    idle.clear();
    QCOMPARE(server.stop(), 0);
}

void TestResources::acceptingPausesWhileOutOfDescriptors() {
    EmptyAnswers handler;
    QTemporaryDir spool;
    HttpServer server(&handler, spool.path());
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));

    // Clients whose connections the kernel completes before the server accepts them.
    std::vector<int> clients;
    const QByteArray get = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    for (int i = 0; i < 4; ++i) {
        const int fd = connectLoopback(server.port());
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, get.constData(), get.size()), ssize_t(get.size()));
        clients.push_back(fd);
    }

    // Not one descriptor left for accepting them.
    rlimit saved{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit tight = saved;
    tight.rlim_cur = rlim_t(lowestFreeDescriptor());
    LogCapture log({QStringLiteral("Out of file descriptors")});
    const qint64 cpuBefore = cpuTimeMs();
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    QTest::qWait(1500);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    const qint64 cpuUsed = cpuTimeMs() - cpuBefore;

    // Retrying every accept at once would take all of the 1.5 s; the shortage is told once.
    QVERIFY2(cpuUsed < 700, qPrintable(QStringLiteral("%1 ms of CPU").arg(cpuUsed)));
    QCOMPARE(log.lines().size(), 1);

    // With descriptors free again, every waiting client is served.
    for (const int fd : clients) {
        QByteArray answer;
        QDeadlineTimer deadline(10000);
        while (!answer.contains("\r\n\r\n") && !deadline.hasExpired()) {
            QTest::qWait(20);
            pollfd readable{fd, POLLIN, 0};
            if (::poll(&readable, 1, 0) == 1) {
                char chunk[512];
                const ssize_t got = ::read(fd, chunk, sizeof chunk);
                if (got <= 0)
                    break;
                answer.append(chunk, got);
            }
        }
        QVERIFY2(answer.startsWith("HTTP/1.1 200 "), answer.constData());
        ::close(fd);
    }
}

void TestResources::largeCoversAreDecodedOneAtATime() {
    // Over the size from which decodes take turns, under the size that is refused.
    const QByteArray cover = progressiveJpeg(2600, 2000);
    const QList<int> uploads{0, 1, 2, 3, 4, 5};
    QThreadPool pool; // as many at once as uploads that arrive together
    pool.setMaxThreadCount(4);
    const QList<bool> decoded = QtConcurrent::blockingMapped(&pool, uploads, [&cover](int) {
        bool tooLarge = false;
        const auto image = normaliseThumbnail(cover, &tooLarge);
        return image.has_value() && !tooLarge && !image->bytes.isEmpty();
    });
    QCOMPARE(decoded, QList<bool>(uploads.size(), true));
    QCOMPARE(largeDecodesAtOncePeak(), 1);
}

void TestResources::logInsAreAnsweredWhileUploadsDecode() {
    LocalServer server;
    QVERIFY(server.start());
    const Account account = createAccount(server.port());
    const QByteArray upload = rawRequest(
        "POST", "/song/upload", multipartHeaders(account.token, kBoundary), decodeLoadUpload());
    constexpr int kUploads = 16; // more than the queue takes
    std::vector<std::unique_ptr<QTcpSocket>> uploads;
    for (int i = 0; i < kUploads; ++i)
        uploads.push_back(sendRaw(server.port(), upload));
    std::vector<QByteArray> received(kUploads);
    std::vector<int> status(kUploads, 0);
    auto poll = [&] {
        for (int i = 0; i < kUploads; ++i) {
            if (status[size_t(i)] == 0)
                status[size_t(i)] = answeredStatus(*uploads[size_t(i)], received[size_t(i)]);
        }
    };
    auto count = [&](int wanted) { return int(std::count(status.begin(), status.end(), wanted)); };
    // The queue is full once the first uploads are turned away.
    QTRY_VERIFY_WITH_TIMEOUT((poll(), count(503) > 0), 30000);
    for (int i = 0; i < kUploads; ++i) {
        if (status[size_t(i)] == 503)
            QVERIFY(received[size_t(i)].contains("Retry-After: 5"));
    }

    const QByteArray logIn =
        rawRequest("POST", "/auth/login", jsonContent(),
                   QJsonDocument(QJsonObject{{QStringLiteral("email"), account.email},
                                             {QStringLiteral("password"), account.password}})
                       .toJson(QJsonDocument::Compact));
    const auto logInSocket = sendRaw(server.port(), logIn);
    QByteArray logInAnswer;
    int logInStatus = 0;
    QTRY_VERIFY_WITH_TIMEOUT((poll(), logInStatus = answeredStatus(*logInSocket, logInAnswer)) != 0,
                             120000);
    QCOMPARE(logInStatus, 200);
    // Waiting behind the queued decodes, it would come after most of them.
    const int storedBefore = count(201);
    QVERIFY2(storedBefore < 3, qPrintable(QStringLiteral("%1 uploads first").arg(storedBefore)));

    // The queued uploads are all stored in the end.
    QTRY_VERIFY_WITH_TIMEOUT((poll(), count(0) == 0), 170000);
    QCOMPARE(count(201) + count(503), kUploads);
    QVERIFY(count(201) >= 2);
    QCOMPARE(server.stop(), 0);
}

void TestResources::uploadsOfClientsThatLeftAreNotStored() {
    LocalServer server;
    QVERIFY(server.start());
    const Account account = createAccount(server.port());
    const QByteArray upload = rawRequest(
        "POST", "/song/upload", multipartHeaders(account.token, kBoundary), decodeLoadUpload());
    std::vector<std::unique_ptr<QTcpSocket>> leaving;
    for (int i = 0; i < 4; ++i)
        leaving.push_back(sendRaw(server.port(), upload));
    for (auto &socket : leaving)
        QVERIFY(socket->bytesToWrite() == 0 || socket->waitForBytesWritten(5000));
    QTest::qWait(300); // the server has the whole bodies
    for (auto &socket : leaving)
        socket->abort();

    // Checked after the ones before it: by its answer they are done with.
    const Reply stayed =
        request(server.port(), "POST", "/song/upload", multipartHeaders(account.token, kBoundary),
                songUploadForm(kBoundary, "Stayed", pngFile(8, 8)));
    QCOMPARE(stayed.status, 201);
    const Reply list = request(server.port(), "GET", "/song/list", bearer(account.token));
    QCOMPARE(list.object().value(QLatin1String("items")).toArray().size(), 1);
    const QDir media(server.dataFolder() + QStringLiteral("/media"));
    QCOMPARE(media.entryList(QDir::Files).size(), 2);
    QCOMPARE(server.stop(), 0);
}

QTEST_GUILESS_MAIN(TestResources)
#include "tst_resources.moc"
