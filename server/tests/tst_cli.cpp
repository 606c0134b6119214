// The executable itself: options, the "Listening on" line, shutdown, demo seeding.
#include "testkit/tls_files.h"
#include "testsupport.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QWebSocket>
#include <QtTest>

using namespace ostrel::test;

// Runs the server executable as a separate process and checks its options, exit codes and output.
// Commands that should end by themselves go through run(), which collects the exit code and both
// streams, while tests that need a live server use LocalServer or, for the request log, a QProcess
// of their own. The TLS files are made once and shared by the option table and the HTTPS test.
class TestCli : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void helpDocumentsTheOptions();
    void badOptionsAreRefused_data();
    void badOptionsAreRefused();
    void announcesItsRealPortAndStopsOnSigterm();
    void demoIsSeededOnlyIntoAnEmptyDataFolder();
    void announcesHttpsWithTls();
    void requestLogCoversChannelUpgrades();

private:
    TlsFiles tls_;
};

namespace {
struct Run {
    // Replaced by the real exit code after a normal exit and set to -1 again after a crash, so a
    // crash cannot pass for one of the codes the tests expect.
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// Blocks for up to ten seconds. It suits calls that end on their own, such as help or a refused
// option, not a server that keeps running.
Run run(const QStringList &arguments) {
    QProcess p;
    p.start(LocalServer::binaryPath(), arguments);
    p.waitForFinished(10000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

// Signs up an account to get a token for the list. The count is that of a single page, so it holds
// for up to 100 songs.
int songCount(quint16 port) {
    const Account account = createAccount(port);
    const Reply reply = request(port, "GET", "/song/list?limit=100", bearer(account.token));
    return int(reply.object().value(QLatin1String("items")).toArray().size());
}
} // namespace

void TestCli::helpDocumentsTheOptions() {
    const Run help = run({QStringLiteral("--help")});
    QCOMPARE(help.code, 0);
    // The option name doubles as the failure message, so a failed run shows which one is missing
    // from the help.
    for (const char *option : {"--listen", "--port", "--data", "--demo", "--demo-songs",
                               "--max-song-size", "--max-thumbnail-size", "--token-lifetime",
                               "--max-message-size", "--tls-cert", "--tls-key", "--allow-insecure"})
        QVERIFY2(help.out.contains(option), option);
}

// The message column holds a fragment that must appear on stderr, mostly the name of the option at
// fault.
void TestCli::badOptionsAreRefused_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("message");
    // 70000 is beyond 65535, the highest port number.
    QTest::newRow("port too big") << QStringList{"--port", "70000"} << QByteArray("--port");
    QTest::newRow("port not a number") << QStringList{"--port", "http"} << QByteArray("--port");
    QTest::newRow("listen on a name")
        << QStringList{"--listen", "example.org"} << QByteArray("--listen");
    QTest::newRow("no demo songs")
        << QStringList{"--demo-songs", "0"} << QByteArray("--demo-songs");
    QTest::newRow("size without number")
        << QStringList{"--max-song-size", "M"} << QByteArray("--max-song-size");
    QTest::newRow("size with unknown unit")
        << QStringList{"--max-thumbnail-size", "5Q"} << QByteArray("--max-thumbnail-size");
    QTest::newRow("lifetime unknown unit")
        << QStringList{"--token-lifetime", "3w"} << QByteArray("--token-lifetime");
    QTest::newRow("unknown option") << QStringList{"--colour"} << QByteArray("colour");

    QVERIFY2(tls_.isValid(), qPrintable(tls_.errorText()));
    const QString cert = tls_.certificateFile();
    const QString key = tls_.keyFile();
    // This path is never created, so opening it has to fail. The rows using it expect the path
    // itself in the message.
    const QString missing = tls_.folder() + "/missing.pem";
    // The message has to name the option that is missing, not the one that was given.
    QTest::newRow("certificate without key")
        << QStringList{"--tls-cert", cert} << QByteArray("--tls-key");
    QTest::newRow("key without certificate")
        << QStringList{"--tls-key", key} << QByteArray("--tls-cert");
    QTest::newRow("certificate unreadable")
        << QStringList{"--tls-cert", missing, "--tls-key", key} << missing.toUtf8();
    QTest::newRow("key unreadable")
        << QStringList{"--tls-cert", cert, "--tls-key", missing} << missing.toUtf8();
    // The file exists and is readable, but holds the wrong kind of content; the row after the next
    // does the same the other way round.
    QTest::newRow("key given as certificate")
        << QStringList{"--tls-cert", key, "--tls-key", key} << QByteArray("no PEM certificate");
    QTest::newRow("certificate given as key")
        << QStringList{"--tls-cert", cert, "--tls-key", cert} << QByteArray("no unencrypted PEM");
    // Both files are fine by themselves; the fault shows only when the key is compared with the
    // certificate.
    QTest::newRow("key of another certificate")
        << QStringList{"--tls-cert", cert, "--tls-key", tls_.otherKeyFile()}
        << QByteArray("does not belong");
    // Port 0 lets the system choose a free port, so a port already in use cannot be the reason for
    // the refusal.
    QTest::newRow("any address without TLS")
        << QStringList{"--listen", "0.0.0.0", "--port", "0"} << QByteArray("without TLS");
    QTest::newRow("LAN address without TLS")
        << QStringList{"--listen", "192.168.1.20", "--port", "0"} << QByteArray("without TLS");
    // The same refusal as in the two rows above, here checked for naming the option that permits
    // it.
    QTest::newRow("IPv6 any without TLS")
        << QStringList{"--listen", "::", "--port", "0"} << QByteArray("--allow-insecure");
}

void TestCli::badOptionsAreRefused() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, message);
    const Run result = run(arguments);
    // Code 2 stands for unusable options, as opposed to 1 for a server that cannot listen. Stdout
    // must stay empty, so that nothing can be taken for the "Listening on" line.
    QCOMPARE(result.code, 2);
    QVERIFY2(result.err.contains(message), result.err.constData());
    QVERIFY(result.out.isEmpty());
}

void TestCli::announcesItsRealPortAndStopsOnSigterm() {
    LocalServer server;
    QVERIFY(server.start());
    QVERIFY(QRegularExpression(QStringLiteral("^Listening on http://127\\.0\\.0\\.1:\\d+$"))
                .match(server.listenLine())
                .hasMatch());
    // Connecting shows that the announced port is the one in use, not merely a number in the right
    // format.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(socket.waitForConnected(2000));
    socket.disconnectFromHost();
    QCOMPARE(server.stop(), 0);
    // Exactly one line on stdout.
    QCOMPARE(server.standardOutput(), server.listenLine().toUtf8() + '\n');
}

void TestCli::demoIsSeededOnlyIntoAnEmptyDataFolder() {
    const QStringList demo{QStringLiteral("--demo"), QStringLiteral("--demo-songs"),
                           QStringLiteral("3"), QStringLiteral("--demo-max-seconds"),
                           QStringLiteral("1")};
    // Declared outside the blocks so that the folder and its database outlast the first server and
    // are found by the second.
    QTemporaryDir dir;
    {
        LocalServer first(demo);
        first.setDataFolder(dir.path());
        QVERIFY(first.start());
        QCOMPARE(songCount(first.port()), 3);
    }
    {
        LocalServer again(demo);
        again.setDataFolder(dir.path());
        QVERIFY(again.start());
        // Still 3: seeding again into the used folder would give 6.
        QCOMPARE(songCount(again.port()), 3);
    }
    // A control without the demo options: the songs counted above come from seeding and are not
    // there by default.
    LocalServer plain;
    QVERIFY(plain.start());
    QCOMPARE(songCount(plain.port()), 0);
}

void TestCli::announcesHttpsWithTls() {
    QVERIFY2(tls_.isValid(), qPrintable(tls_.errorText()));
    LocalServer server(tls_.serverArguments());
    QVERIFY2(server.start(), qPrintable(server.errorText()));
    QVERIFY(QRegularExpression(QStringLiteral("^Listening on https://127\\.0\\.0\\.1:\\d+$"))
                .match(server.listenLine())
                .hasMatch());
    QCOMPARE(server.stop(), 0);

    // Beyond loopback without TLS only when asked for knowingly; the port is never bound
    // because the address is not this machine's.
    const Run insecure = run({"--listen", "192.0.2.1", "--port", "0", "--allow-insecure", "--data",
                              tls_.folder() + "/insecure"});
    // The options are accepted this time, so the failure comes from listening and the code is 1,
    // not 2.
    QCOMPARE(insecure.code, 1);
    QVERIFY2(insecure.err.contains("Cannot listen"), insecure.err.constData());
}

void TestCli::requestLogCoversChannelUpgrades() {
    QTemporaryDir data;
    // Started directly so that the test can read stderr, where the request log is written.
    QProcess server;
    server.start(LocalServer::binaryPath(),
                 {"--port", "0", "--data", data.path(), "--log-requests"});
    QVERIFY(server.waitForStarted(10000));
    QByteArray listening;
    // Output may arrive in pieces, so it is collected until the line is complete. The loop also
    // ends when nothing arrives for ten seconds or the process exits.
    while (!listening.contains('\n') && server.waitForReadyRead(10000))
        listening += server.readAllStandardOutput();
    // Takes what follows the last colon of the announced URL: "...:54321" gives 54321. Text that
    // is not a number gives 0, which the next check reports together with the output.
    const quint16 port = quint16(listening.trimmed().split(':').last().toUInt());
    QVERIFY2(port != 0, listening.constData());

    const Account account = createAccount(port);
    QWebSocket device;
    device.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/devices/remote?token=%2&device_id=desk")
                         .arg(port)
                         .arg(account.token)));
    QTRY_COMPARE_WITH_TIMEOUT(device.state(), QAbstractSocket::ConnectedState, 15000);
    device.close();
    QTRY_COMPARE_WITH_TIMEOUT(device.state(), QAbstractSocket::UnconnectedState, 15000);
    server.terminate();
    // The log is read after the process has ended, so it is complete and the search for the token
    // covers all of it.
    QVERIFY(server.waitForFinished(15000));
    const QByteArray log = server.readAllStandardError();
    // The blank straight after the path shows that the query was cut off, and the one after 101
    // that the status is logged as a number of its own.
    QVERIFY2(log.contains("GET /devices/remote 101 "), log.constData());
    QVERIFY(!log.contains(account.token.toUtf8())); // never the query
}

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
