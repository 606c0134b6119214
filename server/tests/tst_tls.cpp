// The server over TLS: REST and the device channel for a client that trusts its
// certificate, nothing for one that does not, and no slot held by unfinished handshakes.
#include "testkit/tls_files.h"
#include "testsupport.h"

#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QWebSocket>
#include <QtTest>

#include <memory>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <unistd.h>

using namespace ostrel::test;

namespace {

const QByteArray kBoundary = "----ostrelTlsBoundary";

// A TLS client that writes as much as the server lets it and reads nothing until asked:
// Qt's sockets keep reading into the TLS library's buffers whatever the test does.
class SilentTlsClient {
public:
    SilentTlsClient(quint16 port, const QString &caFile) {
        context_ = SSL_CTX_new(TLS_client_method());
        SSL_CTX_load_verify_locations(context_, caFile.toLocal8Bit().constData(), nullptr);
        SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
        fd_ = connectLoopback(port);
        if (fd_ < 0)
            return;
        ssl_ = SSL_new(context_);
        SSL_set_fd(ssl_, fd_);
        SSL_set_mode(ssl_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        connected_ = SSL_connect(ssl_) == 1;
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }
    ~SilentTlsClient() {
        if (ssl_)
            SSL_free(ssl_);
        if (fd_ >= 0)
            ::close(fd_);
        SSL_CTX_free(context_);
    }
    SilentTlsClient(const SilentTlsClient &) = delete;
    SilentTlsClient &operator=(const SilentTlsClient &) = delete;

    bool isConnected() const { return connected_; }

    // Writes until everything is out or nothing more was taken for stallMs; the bytes written.
    qint64 writeUntilStalled(const QByteArray &data, int stallMs) {
        qint64 written = 0;
        while (written < data.size()) {
            const int n = SSL_write(ssl_, data.constData() + written,
                                    int(std::min<qint64>(data.size() - written, 16 * 1024)));
            if (n > 0) {
                written += n;
                continue;
            }
            if (!waitToRetry(n, stallMs))
                break;
        }
        return written;
    }

    // Reads until `count` answers with this status line start have come, or a pause of
    // idleMs; how many came.
    int countAnswers(const QByteArray &statusLine, int count, int idleMs) {
        int answers = 0;
        QByteArray &tail = tail_; // a status line may be split between two calls
        char chunk[64 * 1024];
        while (answers < count) {
            const int n = SSL_read(ssl_, chunk, sizeof chunk);
            if (n <= 0) {
                if (!waitToRetry(n, idleMs))
                    break;
                continue;
            }
            tail += QByteArrayView(chunk, n);
            qsizetype at = 0;
            while ((at = tail.indexOf(statusLine, at)) >= 0) {
                ++answers;
                at += statusLine.size();
            }
            tail = tail.right(statusLine.size() - 1);
        }
        return answers;
    }

private:
    // After a TLS call that returned `result`: waits until the socket can do what the TLS
    // library asks for; false when the connection failed or nothing came for timeoutMs.
    bool waitToRetry(int result, int timeoutMs) {
        const int error = SSL_get_error(ssl_, result);
        if (error != SSL_ERROR_WANT_WRITE && error != SSL_ERROR_WANT_READ)
            return false;
        pollfd ready{fd_, short(error == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0};
        return ::poll(&ready, 1, timeoutMs) == 1;
    }

    SSL_CTX *context_ = nullptr;
    SSL *ssl_ = nullptr;
    int fd_ = -1;
    bool connected_ = false;
    QByteArray tail_;
};

} // namespace

class TestTls : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void restNeedsATrustedCertificate_data();
    void restNeedsATrustedCertificate();
    void channelNeedsATrustedCertificate_data();
    void channelNeedsATrustedCertificate();
    void unfinishedHandshakesAreCutOff_data();
    void unfinishedHandshakesAreCutOff();
    void silentSocketsDoNotLockClientsOut();
    void deviceThatNeverReadsIsDropped();
    void pipeliningWithoutReadingDoesNotPinMemory();

private:
    QSslConfiguration clientConfiguration(bool trusted) const;
    int getAuth(bool trusted, QNetworkReply::NetworkError *error = nullptr);

    TlsFiles tls_;
    QTemporaryDir data_;
    Account account_;
    std::unique_ptr<LocalServer> server_;
};

void TestTls::initTestCase() {
    QVERIFY2(tls_.isValid(), qPrintable(tls_.errorText()));
    QVERIFY(QSslSocket::supportsSsl());
    {
        // The accounts kit speaks plain HTTP; the account lives on in the data folder.
        LocalServer plain;
        plain.setDataFolder(data_.path());
        QVERIFY(plain.start());
        account_ = createAccount(plain.port());
        QVERIFY(!account_.token.isEmpty());
        // Songs enough that a list answer is a few KB.
        for (int i = 0; i < 20; ++i) {
            QCOMPARE(request(plain.port(), "POST", "/song/upload",
                             multipartHeaders(account_.token, kBoundary),
                             songUploadForm(kBoundary, "Artist", pngFile(8, 8)))
                         .status,
                     201);
        }
    }
    server_ = std::make_unique<LocalServer>(tls_.serverArguments());
    server_->setDataFolder(data_.path());
    QVERIFY2(server_->start(), qPrintable(server_->errorText()));
    QVERIFY(server_->baseUrl().startsWith(QLatin1String("https://")));
}

QSslConfiguration TestTls::clientConfiguration(bool trusted) const {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    if (trusted)
        configuration.addCaCertificates(tls_.authority());
    return configuration;
}

int TestTls::getAuth(bool trusted, QNetworkReply::NetworkError *error) {
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(server_->baseUrl() + "/auth"));
    request.setSslConfiguration(clientConfiguration(trusted));
    request.setRawHeader("Authorization", "Bearer " + account_.token.toUtf8());
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    if (!finished.wait(30000))
        return -1;
    if (error)
        *error = reply->error();
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

void TestTls::restNeedsATrustedCertificate_data() {
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<int>("status");
    QTest::addColumn<QNetworkReply::NetworkError>("error");
    QTest::newRow("trusted") << true << 200 << QNetworkReply::NoError;
    QTest::newRow("untrusted") << false << 0 << QNetworkReply::SslHandshakeFailedError;
}

void TestTls::restNeedsATrustedCertificate() {
    QFETCH(bool, trusted);
    QFETCH(int, status);
    QFETCH(QNetworkReply::NetworkError, error);
    QNetworkReply::NetworkError got = QNetworkReply::UnknownNetworkError;
    QCOMPARE(getAuth(trusted, &got), status);
    QCOMPARE(got, error);
}

void TestTls::channelNeedsATrustedCertificate_data() {
    QTest::addColumn<bool>("trusted");
    QTest::newRow("trusted") << true;
    QTest::newRow("untrusted") << false;
}

void TestTls::channelNeedsATrustedCertificate() {
    QFETCH(bool, trusted);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("token"), account_.token);
    query.addQueryItem(QStringLiteral("device_id"), QStringLiteral("laptop"));
    query.addQueryItem(QStringLiteral("name"), QStringLiteral("Laptop"));
    QUrl url(QStringLiteral("wss://127.0.0.1:%1/devices/remote").arg(server_->port()));
    url.setQuery(query);

    QWebSocket socket;
    socket.setSslConfiguration(clientConfiguration(trusted));
    QStringList messages;
    connect(&socket, &QWebSocket::textMessageReceived, &socket,
            [&messages](const QString &text) { messages.append(text); });
    QSignalSpy failed(&socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error));
    socket.open(url);
    if (trusted) {
        // Joining sends the device list, which names this device.
        QTRY_VERIFY_WITH_TIMEOUT(!messages.isEmpty(), 30000);
        QVERIFY(messages.first().contains(QLatin1String("\"laptop\"")));
        QVERIFY(failed.isEmpty());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!failed.isEmpty(), 30000);
        QCOMPARE(failed.first().first().value<QAbstractSocket::SocketError>(),
                 QAbstractSocket::SslHandshakeFailedError);
        QVERIFY(messages.isEmpty());
        QVERIFY(socket.state() != QAbstractSocket::ConnectedState);
    }
}

void TestTls::unfinishedHandshakesAreCutOff_data() {
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("nothing at all") << QByteArray();
    // The record header of a ClientHello that never arrives.
    QTest::newRow("half a hello") << QByteArray::fromHex("160301020001");
    QTest::newRow("plain HTTP") << QByteArray("GET /auth HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

void TestTls::unfinishedHandshakesAreCutOff() {
    QFETCH(QByteArray, sent);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server_->port());
    QVERIFY(socket.waitForConnected(10000));
    if (!sent.isEmpty())
        socket.write(sent);
    // The request head's deadline (10 s) covers the handshake.
    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 40000);
    // Whatever came back is a TLS alert at most, never an HTTP answer in the clear.
    QVERIFY(!socket.readAll().contains("HTTP/1.1"));
}

void TestTls::silentSocketsDoNotLockClientsOut() {
    // More silent sockets than one address may hold: the newest displace the oldest, and
    // a real client still gets through while all of them are connected.
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int i = 0; i < 300; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, server_->port());
        QVERIFY(socket->waitForConnected(10000));
        silent.push_back(std::move(socket));
    }
    QCOMPARE(getAuth(true), 200);
}

void TestTls::deviceThatNeverReadsIsDropped() {
    // Over TLS the frames wait encrypted in the transport socket; the bound must see them.
    auto channelUrl = [this](const QString &device) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("token"), account_.token);
        query.addQueryItem(QStringLiteral("device_id"), device);
        QUrl url(QStringLiteral("wss://127.0.0.1:%1/devices/remote").arg(server_->port()));
        url.setQuery(query);
        return url;
    };
    QWebSocket sender;
    sender.setSslConfiguration(clientConfiguration(true));
    bool silentGone = false;
    connect(&sender, &QWebSocket::textMessageReceived, &sender, [&silentGone](const QString &t) {
        silentGone = silentGone || (t.contains(QLatin1String("\"gone\"")) &&
                                    t.contains(QLatin1String("\"silent\"")));
    });
    sender.open(channelUrl(QStringLiteral("sender")));
    QTRY_COMPARE_WITH_TIMEOUT(sender.state(), QAbstractSocket::ConnectedState, 30000);

    // A QSslSocket keeps draining the network into its TLS library's buffers even when
    // the test reads nothing, so the silent device is a TLS client process that is stopped
    // once the channel is open: then nothing at all reads on its side.
    QProcess silent;
    silent.setProcessChannelMode(QProcess::MergedChannels);
    silent.start(QStringLiteral("openssl"),
                 {"s_client", "-quiet", "-connect",
                  QStringLiteral("127.0.0.1:%1").arg(server_->port()), "-CAfile",
                  tls_.folder() + "/ca.pem", "-verify_return_error"});
    QVERIFY(silent.waitForStarted(10000));
    const QUrl url = channelUrl(QStringLiteral("silent"));
    silent.write(
        "GET " + url.path(QUrl::FullyEncoded).toUtf8() + '?' +
        url.query(QUrl::FullyEncoded).toUtf8() +
        " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    QByteArray answer;
    QTRY_VERIFY_WITH_TIMEOUT((answer += silent.readAll()).contains("HTTP/1.1 101"), 30000);
    QVERIFY(::kill(pid_t(silent.processId()), SIGSTOP) == 0);
    auto resume = qScopeGuard([&silent] {
        ::kill(pid_t(silent.processId()), SIGCONT);
        silent.kill();
        silent.waitForFinished(10000);
    });

    const QString text = QStringLiteral("{\"type\":\"state\",\"data\":{\"pad\":\"%1\"}}")
                             .arg(QString(900 * 1024, u'x'));
    // Far more than any kernel buffers hold: without a bound the server keeps all of it.
    for (int i = 0; i < 60 && !silentGone; ++i) {
        sender.sendTextMessage(text);
        QTRY_VERIFY_WITH_TIMEOUT(sender.bytesToWrite() == 0, 15000);
    }
    QTRY_VERIFY_WITH_TIMEOUT(silentGone, 30000);
}

void TestTls::pipeliningWithoutReadingDoesNotPinMemory() {
    // Over TLS the answers wait encrypted in the socket, where a count of plain bytes does
    // not look; the server must stop reading requests all the same.
    const qint64 before = server_->residentKb();
    SilentTlsClient client(server_->port(), tls_.folder() + QStringLiteral("/ca.pem"));
    QVERIFY(client.isConnected());
    const QByteArray one = "GET /song/list?limit=100 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                           "Authorization: Bearer " +
                           account_.token.toUtf8() + "\r\n\r\n";
    const int count = 6000; // about 8 KB of answer each
    const QByteArray all = one.repeated(count);
    const qint64 written = client.writeUntilStalled(all, 3000);
    // The kernel takes in every request at once; the server works through them for a
    // while.
    const qint64 grownKb = server_->settledGrowthKb(before, 24 * 1024);
    QVERIFY2(grownKb < 24 * 1024, qPrintable(QStringLiteral("grew by %1 KB").arg(grownKb)));

    // The connection still works: a client that reads gets every answer.
    qint64 sent = written;
    int answers = 0;
    const QDeadlineTimer deadline(120000);
    while (answers < count && !deadline.hasExpired()) {
        if (sent < all.size())
            sent += client.writeUntilStalled(all.sliced(sent), 50);
        answers += client.countAnswers("HTTP/1.1 200 ", count - answers, 200);
    }
    QCOMPARE(answers, count);
}

QTEST_GUILESS_MAIN(TestTls)
#include "tst_tls.moc"
