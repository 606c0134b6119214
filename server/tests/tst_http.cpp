// HTTP-level contract: routing, methods, malformed requests, connection handling.
// Every failure must be a JSON object with a textual "detail", never an HTML page.
#include "testsupport.h"

#include <QTcpSocket>
#include <QtTest>

using namespace ostrel::test;

// Runs every check over real connections to one server that initTestCase starts and
// cleanupTestCase stops. The table-driven tests share that server and the token of one account, so
// no test may stop the server or invalidate the token. The rows in routes_data go out as
// well-formed requests, while malformedRequests sends raw bytes that break the syntax. The last
// two tests look at the connection itself: several requests in a row, and a body that is announced
// but not sent.
class TestHttp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls initTestCase before the first test and cleanupTestCase after the last. A slot
    // ending in _data fills the table for the test of the same name, which then runs once per row.
    void initTestCase();
    void cleanupTestCase();
    void routes_data();
    void routes();
    void malformedRequests_data();
    void malformedRequests();
    void keepAliveServesSeveralRequests();
    void oversizedJsonBodyIsRefusedBeforeReading();

private:
    LocalServer server_;
    Account account_;
};

void TestHttp::initTestCase() {
    QVERIFY(server_.start());
    // The account is made over HTTP, so the server must be up and its port known first.
    account_ = createAccount(server_.port());
    QVERIFY(!account_.token.isEmpty());
}

void TestHttp::routes_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("status");
    // Left empty where no Allow header is expected; routes() then skips that check.
    QTest::addColumn<QByteArray>("allow"); // expected Allow header on 405
    QTest::addColumn<QString>("detail");

    const QString notFound = QStringLiteral("Not found.");
    const QString notAllowed = QStringLiteral("Method not allowed.");
    // The id has the form of a song id, but this test creates no such song: the 405 rows expect
    // the method to be judged before the song is looked up.
    const QByteArray song = "/song/0123456789abcdef0123456789abcdef/favorite";
    QTest::newRow("unknown path") << QByteArray("GET") << QByteArray("/nothing") << 404
                                  << QByteArray() << notFound;
    QTest::newRow("root") << QByteArray("GET") << QByteArray("/") << 404 << QByteArray()
                          << notFound;
    QTest::newRow("trailing slash")
        << QByteArray("GET") << QByteArray("/song/list/") << 404 << QByteArray() << notFound;
    // PUT is a permitted method on the favorite route, so the 404 in this row and the next can
    // only come from the path: an id may be neither empty nor contain a slash.
    QTest::newRow("empty song id")
        << QByteArray("PUT") << QByteArray("/song//favorite") << 404 << QByteArray() << notFound;
    QTest::newRow("nested song id")
        << QByteArray("PUT") << QByteArray("/song/a/b/favorite") << 404 << QByteArray() << notFound;
    QTest::newRow("GET signup") << QByteArray("GET") << QByteArray("/auth/signup") << 405
                                << QByteArray("POST") << notAllowed;
    QTest::newRow("PUT login") << QByteArray("PUT") << QByteArray("/auth/login") << 405
                               << QByteArray("POST") << notAllowed;
    // Allow is compared byte for byte, so the order of the methods and the ", " between them are
    // part of the contract.
    QTest::newRow("POST auth") << QByteArray("POST") << QByteArray("/auth") << 405
                               << QByteArray("GET, HEAD, DELETE") << notAllowed;
    QTest::newRow("POST list") << QByteArray("POST") << QByteArray("/song/list") << 405
                               << QByteArray("GET, HEAD") << notAllowed;
    QTest::newRow("GET upload") << QByteArray("GET") << QByteArray("/song/upload") << 405
                                << QByteArray("POST") << notAllowed;
    QTest::newRow("GET favorite") << QByteArray("GET") << song << 405 << QByteArray("PUT, DELETE")
                                  << notAllowed;
    QTest::newRow("POST favorite")
        << QByteArray("POST") << song << 405 << QByteArray("PUT, DELETE") << notAllowed;
    QTest::newRow("DELETE media") << QByteArray("DELETE") << QByteArray("/media/x.mp3") << 405
                                  << QByteArray("GET, HEAD") << notAllowed;
    // GET is the right method here; what the request lacks is the upgrade, hence 426 rather than
    // 405.
    QTest::newRow("channel without upgrade")
        << QByteArray("GET") << QByteArray("/devices/remote") << 426 << QByteArray()
        << QStringLiteral("The device channel needs a WebSocket connection.");
}

void TestHttp::routes() {
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(int, status);
    QFETCH(QByteArray, allow);
    QFETCH(QString, detail);
    // The token goes with every row, so a refusal for missing credentials cannot take the place of
    // the expected 404 or 405.
    const Reply reply = request(server_.port(), method, target, bearer(account_.token));
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.header("content-type"), QByteArray("application/json"));
    QCOMPARE(reply.detail(), detail);
    if (!allow.isEmpty())
        QCOMPARE(reply.header("allow"), allow);
}

void TestHttp::malformedRequests_data() {
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("detail");
    QTest::newRow("garbage") << QByteArray("HELLO\r\n\r\n") << 400
                             << QStringLiteral("Malformed request line.");
    // This line has its three fields in order, so the parser must get as far as the version and
    // complain about that, not about the request line.
    QTest::newRow("http/2 preface") << QByteArray("PRI * HTTP/2.0\r\n\r\n") << 400
                                    << QStringLiteral("Unsupported HTTP version.");
    QTest::newRow("bad header line") << QByteArray("GET /auth HTTP/1.1\r\nNoColonHere\r\n\r\n")
                                     << 400 << QStringLiteral("Malformed header line.");
    // The body matches the first length (2) but not the second (3). Picking either one would leave
    // the two sides disagreeing about where the request ends.
    QTest::newRow("conflicting lengths")
        << QByteArray(
               "POST /auth/login HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}")
        << 400 << QStringLiteral("Conflicting Content-Length headers.");
    // The chunked body itself is well formed: a chunk of 2 bytes, then the closing chunk of size
    // 0. It is the encoding that is refused, with 411.
    QTest::newRow("chunked body")
        << QByteArray("POST /auth/login HTTP/1.1\r\nTransfer-Encoding: "
                      "chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n")
        << 411 << QStringLiteral("Chunked request bodies are not accepted; send Content-Length.");
    // One header of 40,000 bytes; the row shows only that the limit lies below that, not where it
    // is.
    QTest::newRow("huge headers") << QByteArray("GET /auth HTTP/1.1\r\nX-Filler: " +
                                                QByteArray(40000, 'x') + "\r\n\r\n")
                                  << 431 << QStringLiteral("Request headers are too large.");
    QTest::newRow("path with bad escape") << QByteArray("GET /media/%zz HTTP/1.1\r\n\r\n") << 400
                                          << QStringLiteral("Malformed request target.");
}

void TestHttp::malformedRequests() {
    QFETCH(QByteArray, raw);
    QFETCH(int, status);
    QFETCH(QString, detail);
    const Reply reply = exchange(server_.port(), raw);
    QVERIFY(reply.ok);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.header("content-type"), QByteArray("application/json"));
    QCOMPARE(reply.detail(), detail);
    // After a head that cannot be parsed there is no reliable start for a next request, so the
    // server must say that it closes the connection.
    QCOMPARE(reply.header("connection"), QByteArray("close"));
}

void TestHttp::keepAliveServesSeveralRequests() {
    // Two pipelined requests on one connection get two answers, in order.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server_.port());
    QVERIFY(socket.waitForConnected(5000));
    const QByteArray auth = "Authorization: Bearer " + account_.token.toUtf8() + "\r\n";
    // A single write carries all the requests. The middle one has no token and an unknown path,
    // showing that a 404 does not end the connection; only the last asks for it to be closed.
    socket.write("GET /auth HTTP/1.1\r\nHost: 127.0.0.1\r\n" + auth +
                 "\r\n"
                 "GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                 "GET /auth HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                 auth + "\r\n");
    QByteArray received;
    // waitForReadyRead returns false when the server closes the connection or after five quiet
    // seconds. The Connection: close above makes the first case the normal one.
    while (socket.waitForReadyRead(5000))
        received += socket.readAll();
    received += socket.readAll();
    const QList<QByteArray> statuses = [&] {
        QList<QByteArray> out;
        // "HTTP/1.1 " is 9 characters long, so at + 9 is where the status code starts: "HTTP/1.1
        // 404 ..." gives "404". The search covers bodies as well, so no reply body may contain
        // this text.
        for (qsizetype at = received.indexOf("HTTP/1.1 "); at >= 0;
             at = received.indexOf("HTTP/1.1 ", at + 1))
            out.append(received.mid(at + 9, 3));
        return out;
    }();
    QCOMPARE(statuses, (QList<QByteArray>{"200", "404", "200"}));
    // Tells a real close by the server from a read loop that merely timed out.
    QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
}

void TestHttp::oversizedJsonBodyIsRefusedBeforeReading() {
    // Only the head is sent; the answer must not wait for the announced megabytes.
    const Reply reply = exchange(server_.port(),
                                 "POST /auth/signup HTTP/1.1\r\nContent-Type: application/json\r\n"
                                 "Content-Length: 5000000\r\n\r\n",
                                 false, 5000);
    QVERIFY(reply.ok);
    // 5,000,000 bytes are announced and none follow, so a server that first waited for the body
    // could not give this answer.
    QCOMPARE(reply.status, 413);
    QCOMPARE(reply.detail(), QStringLiteral("The request body is too large."));
}

void TestHttp::cleanupTestCase() {
    // A clean exit on SIGTERM; a sanitizer report or a crash in the server fails here.
    QCOMPARE(server_.stop(), 0);
}

// The class with Q_OBJECT lives in this source file, so the moc output has to be included after
// it. The guiless main creates only a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestHttp)
#include "tst_http.moc"
