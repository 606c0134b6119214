/*
 * Checks how the HTTP client sends requests, decodes answers and reports failures, and how JSON
 * text is written and parsed. The request tests go through run(), which waits for the end and
 * turns a response or an exception into an Outcome to compare with the table row; most of them
 * talk to a ScriptedHttpServer that plays a prepared answer. The decoding and JSON tests call
 * their functions directly. A response with an error status still counts as an answer, while
 * exceptions are kept for failed transfers and for data or addresses that cannot be read.
 */
#include "core/failure/failure.h"
#include "core/json/json_read.h"
#include "core/json/ordered_json.h"
#include "core/network/http_client.h"
#include "core/state/blocking_wait.h"
#include "support/scripted_http_server.h"
#include "support/test_suite.h"

#include <QTcpServer>
#include <QTest>

// Allows a whole scripted answer to be a table column.
Q_DECLARE_METATYPE(ostrel::testing::ScriptedAnswer)

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;

namespace {

// The tables hold these values as int, so the enum needs no metatype declaration of its own.
enum class Outcome { Text, NetworkFailure, FormatFailure };

// Runs the request and tells which way it ended; `text` holds the response text or the error.
Outcome run(HttpRequest request, QString *text, int *status = nullptr) {
    // Only these two error types are turned into an outcome; any other exception leaves run() and
    // fails the test.
    try {
        const HttpResponse response = blockingWait(sendRequest(std::move(request)));
        *text = response.text;
        // Written only when there is a response, so a caller that starts with 0 still sees 0 after
        // a failure.
        if (status)
            *status = response.status;
        return Outcome::Text;
    } catch (const NetworkError &error) {
        *text = QString::fromUtf8(error.what());
        return Outcome::NetworkFailure;
    } catch (const DataFormatError &error) {
        *text = QString::fromUtf8(error.what());
        return Outcome::FormatFailure;
    }
}

} // namespace

class TestHttpClient : public QObject {
    Q_OBJECT
private slots:
    void decodesByDeclaredCharset_data() {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected"); // empty: malformed
        // One word in two encodings: the last letter is the bytes C3 A9 in UTF-8 and the single
        // byte E9 in Latin-1. UTF-8 bytes read as Latin-1 give two characters, the mojibake text,
        // so the result tells which decoder ran.
        const QByteArray utf8 = "caf\xC3\xA9";
        const QByteArray latin1 = "caf\xE9";
        const QString cafe = QStringLiteral("caf\u00E9");
        const QString mojibake = QStringLiteral("caf\u00C3\u00A9");

        QTest::newRow("json without charset is UTF-8")
            << QByteArray("application/json") << utf8 << cafe;
        QTest::newRow("json type in capitals") << QByteArray("Application/JSON") << utf8 << cafe;
        // The lone E9 is malformed as UTF-8, so this row would throw if the JSON type overruled
        // the declared charset.
        QTest::newRow("declared Latin-1 wins over json")
            << QByteArray("application/json; charset=iso-8859-1") << latin1 << cafe;
        QTest::newRow("quoted charset in capitals")
            << QByteArray("text/plain; charset=\"UTF-8\"") << utf8 << cafe;
        QTest::newRow("html without charset is Latin-1")
            << QByteArray("text/html") << utf8 << mojibake;
        QTest::newRow("missing content type is Latin-1") << QByteArray() << utf8 << mojibake;
        // An unknown charset does not fall back to the JSON default: the type is application/json,
        // yet the bytes are read as Latin-1.
        QTest::newRow("unknown charset is Latin-1")
            << QByteArray("application/json; charset=klingon") << utf8 << mojibake;
        // In UTF-8, E9 announces two more bytes, and none follow.
        QTest::newRow("malformed UTF-8 fails")
            << QByteArray("application/json") << QByteArray("caf\xE9") << QString();
        // C3 needs one more byte. The decoder has to notice at the end of the body that a sequence
        // is still open, not just drop it.
        QTest::newRow("truncated UTF-8 fails")
            << QByteArray("text/plain; charset=utf-8") << QByteArray("caf\xC3") << QString();
        QTest::newRow("byte above 127 in ASCII fails")
            << QByteArray("text/plain; charset=us-ascii") << latin1 << QString();
    }
    void decodesByDeclaredCharset() {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        // An empty expectation stands for a throw, so this table cannot hold a body that properly
        // decodes to empty text.
        if (expected.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(DataFormatError, decodeResponseText(body, contentType));
        } else {
            QCOMPARE(decodeResponseText(body, contentType), expected);
        }
    }

    void sendsMethodHeadersAndBodyAsGiven() {
        ScriptedHttpServer server;
        server.answerAlways(ScriptedAnswer::json(201, R"({"ok":true})"));
        HttpRequest request;
        request.method = "POST";
        request.url = server.baseUrl() + QStringLiteral("/auth/signup?x=1");
        request.headers = {{"Authorization", "Bearer t"}, {"Content-Type", "application/json"}};
        // With b before a, a body that was parsed and rebuilt with sorted members would no longer
        // match.
        request.body = R"({"b":1,"a":2})";
        QString text;
        int status = 0;
        QCOMPARE(run(request, &text, &status), Outcome::Text);
        QCOMPARE(status, 201);
        QCOMPARE(text, QStringLiteral(R"({"ok":true})"));

        QCOMPARE(server.requests().size(), 1);
        const RecordedRequest &seen = server.requests().first();
        QCOMPARE(seen.method, QByteArray("POST"));
        QCOMPARE(seen.target, QByteArray("/auth/signup?x=1"));
        QCOMPARE(seen.body, request.body);
        const QList<QByteArray> names = seen.headerNames();
        QVERIFY(names.indexOf("authorization") >= 0);
        // Only the position of the two headers relative to each other is fixed, since the client
        // adds headers of its own, such as Host, around them.
        QCOMPARE(names.indexOf("content-type"), names.indexOf("authorization") + 1);
        QCOMPARE(seen.header("Authorization"), QByteArray("Bearer t"));
        QCOMPARE(seen.header("Content-Type"), QByteArray("application/json"));
    }

    void endsEveryWayAnAnswerCanGo_data() {
        QTest::addColumn<ScriptedAnswer>("answer");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("status");

        QTest::newRow("error status is an answer, not a failure")
            << ScriptedAnswer::json(500, R"({"detail":"boom"})") << int(Outcome::Text) << 500;
        QTest::newRow("unauthorized with an auth challenge is an answer")
            << ScriptedAnswer{ScriptedAnswer::Kind::Respond,
                              "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Bearer\r\n"
                              "Content-Type: application/json\r\nContent-Length: 13\r\n"
                              "Connection: close\r\n\r\n{\"detail\":\"x\"}",
                              {}}
            << int(Outcome::Text) << 401;
        QTest::newRow("bad request is an answer")
            << ScriptedAnswer::json(400, R"({"detail":"no"})") << int(Outcome::Text) << 400;
        QTest::newRow("answer that never finishes times out")
            << ScriptedAnswer::neverFinish() << int(Outcome::NetworkFailure) << 0;
        // Bytes keep arriving here, so the limit has to cover the whole exchange and not the pause
        // between two bytes.
        QTest::newRow("answer that keeps trickling still times out")
            << ScriptedAnswer::trickle(200, QByteArray(400, 'x')) << int(Outcome::NetworkFailure)
            << 0;
        QTest::newRow("dropped connection")
            << ScriptedAnswer::drop() << int(Outcome::NetworkFailure) << 0;
        // FF never occurs in UTF-8. The transfer itself succeeds, so this ends as a format failure
        // and not as a network failure.
        QTest::newRow("malformed body bytes")
            << ScriptedAnswer::json(200, "\xFF\xFE") << int(Outcome::FormatFailure) << 0;
    }
    void endsEveryWayAnAnswerCanGo() {
        QFETCH(ScriptedAnswer, answer);
        QFETCH(int, outcome);
        QFETCH(int, status);
        ScriptedHttpServer server;
        server.answerAlways(answer);
        HttpRequest request;
        request.url = server.baseUrl() + QStringLiteral("/auth");
        // The rows that time out wait this long in full, so a larger value slows the test
        // directly.
        request.timeLimit = 300ms;
        QString text;
        int seenStatus = 0;
        QCOMPARE(int(run(request, &text, &seenStatus)), outcome);
        QCOMPARE(seenStatus, status);
    }

    // A body is read up to a bound and no further: one that never ends, or says it will
    // be huge, fails as soon as it passes the bound, not at the time limit.
    void bodyIsBounded_data() {
        QTest::addColumn<ScriptedAnswer>("answer");
        QTest::addColumn<int>("outcome");

        QTest::newRow("a body at the bound is read whole")
            << ScriptedAnswer::respond(200, QByteArray(kMaxResponseBytes, ' '), "text/plain")
            << int(Outcome::Text);
        QTest::newRow("a body that never ends")
            << ScriptedAnswer::endless(200, "application/json") << int(Outcome::NetworkFailure);
        QTest::newRow("an error body that never ends")
            << ScriptedAnswer::endless(500, "application/json") << int(Outcome::NetworkFailure);
        // The shift gives 1,073,741,824 bytes, declared as the length up front.
        QTest::newRow("a declared length past the bound")
            << ScriptedAnswer::endless(200, "application/json", 1LL << 30)
            << int(Outcome::NetworkFailure);
        // Fixes the edge together with the first row: kMaxResponseBytes bytes pass, one more
        // fails.
        QTest::newRow("a declared length one past the bound")
            << ScriptedAnswer::endless(200, "text/plain", kMaxResponseBytes + 1)
            << int(Outcome::NetworkFailure);
    }
    void bodyIsBounded() {
        QFETCH(ScriptedAnswer, answer);
        QFETCH(int, outcome);
        ScriptedHttpServer server;
        server.answerAlways(answer);
        HttpRequest request;
        request.url = server.baseUrl() + QStringLiteral("/song/list");
        QString text;
        QCOMPARE(int(run(request, &text)), outcome);
        if (outcome == int(Outcome::Text)) {
            // The body is all spaces, one byte to one character, so the text length equals the
            // byte count.
            QCOMPARE(text.size(), kMaxResponseBytes);
        } else {
            // A timeout is a NetworkFailure too; the bound in the message shows that the size
            // ended the request.
            QVERIFY2(text.contains(QString::number(kMaxResponseBytes)), qPrintable(text));
            // Stopped near the bound, whatever the kernel's buffers held on the way; a
            // client that reads on sends gigabytes before the time limit.
            QVERIFY2(server.endlessBytesSent() < kMaxResponseBytes + 64 * 1024 * 1024,
                     qPrintable(QString::number(server.endlessBytesSent())));
        }
    }

    void unreachableServerIsANetworkError_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("outcome");
        // A port that was just free: nothing listens there.
        QTcpServer probe;
        // Port 0 lets the system pick a free port. Its number has to be read before close(),
        // because a server that no longer listens reports 0.
        probe.listen(QHostAddress::LocalHost, 0);
        const QString closedPort =
            QStringLiteral("http://127.0.0.1:%1/auth").arg(probe.serverPort());
        probe.close();
        QTest::newRow("refused connection") << closedPort << int(Outcome::NetworkFailure);
        // The .invalid domain is reserved and never resolves, so the lookup fails on any network.
        QTest::newRow("unknown host")
            << QStringLiteral("http://no-such-host.invalid/auth") << int(Outcome::NetworkFailure);
        QTest::newRow("unsupported scheme")
            << QStringLiteral("gopher://127.0.0.1/auth") << int(Outcome::NetworkFailure);
        // The bracket of the IPv6 address is never closed. An address that cannot be used at all
        // is a format failure, whereas the well-formed one with an unsupported scheme above is a
        // network failure.
        QTest::newRow("address that does not parse")
            << QStringLiteral("http://[::1/auth") << int(Outcome::FormatFailure);
        QTest::newRow("address without host")
            << QStringLiteral("/auth") << int(Outcome::FormatFailure);
    }
    void unreachableServerIsANetworkError() {
        QFETCH(QString, url);
        QFETCH(int, outcome);
        HttpRequest request;
        request.url = url;
        request.timeLimit = 5s;
        QString text;
        QCOMPARE(int(run(request, &text)), outcome);
    }

    void jsonObjectsKeepTheirMemberOrder() {
        // The members are not in alphabetical order. A QJsonObject would sort them and put email
        // first, so the exact comparison below depends on the order being kept.
        const QByteArray text = OrderedJsonObject{
            {QStringLiteral("name"), QStringLiteral(" A \"q\" ")},
            {QStringLiteral("email"), QStringLiteral("\u00E9")},
            {QStringLiteral("password"),
             QStringLiteral("p")}}.toJson();
        // Outer spaces stay, inner quotes get a backslash, and the accented letter goes out as its
        // two UTF-8 bytes. Those bytes stand in an ordinary literal because a raw one would not
        // interpret the \x escapes.
        QCOMPARE(text, QByteArray(R"({"name":" A \"q\" ","email":")") + "\xC3\xA9" +
                           "\",\"password\":\"p\"}");
    }

    void parsesAnyJsonValue_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("object") << QStringLiteral(R"({"a":1})") << true;
        QTest::newRow("bare text") << QStringLiteral(R"("oops")") << true;
        QTest::newRow("number") << QStringLiteral("42") << true;
        QTest::newRow("null") << QStringLiteral("null") << true;
        QTest::newRow("html page")
            << QStringLiteral("<html><body>Bad Gateway</body></html>") << false;
        QTest::newRow("empty") << QString() << false;
        // Put between brackets, this would become the valid array [1,2], so a parser that wraps
        // its input must also insist on exactly one element.
        QTest::newRow("two values") << QStringLiteral("1,2") << false;
        // Between brackets this turns into [1],[2], where the input itself closes the wrapper.
        QTest::newRow("breaking out of the wrapper") << QStringLiteral("1],[2") << false;
        // Raw control characters, in a text or between values, are never JSON.
        const QChar nul(0);
        // arg() replaces %1 with an actual NUL character, not with an escape.
        QTest::newRow("a raw NUL in a text") << QStringLiteral(R"({"a":"x%1y"})").arg(nul) << false;
        QTest::newRow("a raw NUL between values")
            << QStringLiteral(R"({"a":1}%1)").arg(nul) << false;
        QTest::newRow("a raw tab in a text") << QStringLiteral("{\"a\":\"x\ty\"}") << false;
        // A tab is legal whitespace between JSON values, unlike inside a text as in the row above.
        QTest::newRow("a raw tab between values") << QStringLiteral("{\"a\":\t1}") << true;
        // A scan that took the escaped quote for the end of the text would see the line break as
        // harmless whitespace and let it through.
        QTest::newRow("an escaped quote before a raw line break")
            << QStringLiteral("{\"a\":\"x\\\"\ny\"}") << false;
        // In the raw literal the backslash stays, so the parser gets a six-character escape, which
        // is allowed where the bare character is not.
        QTest::newRow("an escaped NUL") << QStringLiteral(R"({"a":"x\u0000y"})") << true;
    }
    void parsesAnyJsonValue() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        // A valid row has no comparison: it passes if parseJsonValue returns, and an exception
        // fails the test.
        if (valid)
            parseJsonValue(text);
        else
            QVERIFY_THROWS_EXCEPTION(DataFormatError, parseJsonValue(text));
    }
};

OSTREL_TEST_GUILESS_MAIN(TestHttpClient)
#include "tst_http_client.moc"
