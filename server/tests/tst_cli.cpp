// The executable itself: options, the "Listening on" line, shutdown, demo seeding.
#include "testsupport.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QtTest>

using namespace ostrel::test;

class TestCli : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void helpDocumentsTheOptions();
    void badOptionsAreRefused_data();
    void badOptionsAreRefused();
    void announcesItsRealPortAndStopsOnSigterm();
    void demoIsSeededOnlyIntoAnEmptyDataFolder();
};

namespace {
struct Run {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

Run run(const QStringList &arguments) {
    QProcess p;
    p.start(LocalServer::binaryPath(), arguments);
    p.waitForFinished(10000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

int songCount(quint16 port) {
    const Account account = createAccount(port);
    const Reply reply = request(port, "GET", "/song/list?limit=100", bearer(account.token));
    return int(reply.object().value(QLatin1String("items")).toArray().size());
}
} // namespace

void TestCli::helpDocumentsTheOptions() {
    const Run help = run({QStringLiteral("--help")});
    QCOMPARE(help.code, 0);
    for (const char *option :
         {"--listen", "--port", "--data", "--demo", "--demo-songs", "--max-song-size",
          "--max-thumbnail-size", "--token-lifetime", "--max-message-size"})
        QVERIFY2(help.out.contains(option), option);
}

void TestCli::badOptionsAreRefused_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("message");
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
}

void TestCli::badOptionsAreRefused() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, message);
    const Run result = run(arguments);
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
        QCOMPARE(songCount(again.port()), 3);
    }
    LocalServer plain;
    QVERIFY(plain.start());
    QCOMPARE(songCount(plain.port()), 0);
}

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
