/*
 * Checks the account requests in both directions: what the repository makes of an answer, and what
 * it sends. The table tests run it against a scripted server on the local machine, which either
 * plays back one prepared answer or records the request it gets. A result is a success holding a
 * user or a failure holding a message, and the tests compare these texts closely because users may
 * see them. Two further tests use a port with nobody listening and the real server.
 */
#include "core/state/blocking_wait.h"
#include "features/auth/repositories/auth_remote_repository.h"
#include "support/local_server.h"
#include "support/scripted_http_server.h"
#include "support/test_suite.h"

#include <QTcpServer>
#include <QTest>

// Lets the type travel through QVariant, which the columns of a test table need. The macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(ostrel::testing::ScriptedAnswer)

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;

namespace {

const QString kToken = QStringLiteral("tok-123");

// The message contains the address, so it can be built only after a server has its port. The
// tables therefore use a placeholder for it.
QString cannotReach(const QString &baseUrl) {
    return QStringLiteral("Cannot reach the server (") + baseUrl +
           QStringLiteral("). Check your connection and the server address.");
}

// Turns the operation name of a table row into a call with set arguments and waits for it. A name
// other than "signUp" or "login" ends up as the current-user request, so a misspelt row would test
// that one.
Result<UserModel> call(AuthRemoteRepository &repository, const QString &operation) {
    if (operation == QLatin1String("signUp"))
        return blockingWait(repository.signUp(QStringLiteral("a@b.c"), QStringLiteral("Ada"),
                                              QStringLiteral("pw")));
    if (operation == QLatin1String("login"))
        return blockingWait(repository.login(QStringLiteral("a@b.c"), QStringLiteral("pw")));
    return blockingWait(repository.getCurrentUserData(kToken));
}

} // namespace

class TestAuthRemoteRepository : public QObject {
    Q_OBJECT
private slots:
    // Every way an answer can come back, for each endpoint. `expected` is the user's JSON
    // on success; on failure the exact message ("=" first) or a part of it ("~" first).
    void answers_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<ScriptedAnswer>("answer");
        QTest::addColumn<QString>("expected");
        using A = ScriptedAnswer;
        // Has no token member, so a `"token":""` in an expected result shows what the repository
        // fills in.
        const QByteArray user = R"({"id":"u1","name":"Ada","email":"a@b.c"})";

        QTest::newRow("sign-up 201 without token")
            << "signUp" << A::json(201, user)
            << R"(ok{"id":"u1","name":"Ada","email":"a@b.c","token":""})";
        // Sign-up succeeds with 201 alone. Another status, even 200, is read as an error whose
        // message is the `detail` member.
        QTest::newRow("sign-up 200 is not its success")
            << "signUp" << A::json(200, R"({"detail":"Wrong status"})") << "=Wrong status";
        QTest::newRow("sign-up conflict detail")
            << "signUp"
            << A::json(409, R"({"detail":"An account with this email already exists."})")
            << "=An account with this email already exists.";
        // Valid JSON of the wrong shape: the message has to name the shape and not claim a syntax
        // error.
        QTest::newRow("sign-up error body is a bare text")
            << "signUp" << A::json(400, R"("oops")") << "~to be an object";
        QTest::newRow("sign-up HTML error page")
            << "signUp" << A::respond(500, "<html><body>Bad Gateway</body></html>", "text/html")
            << "~Invalid JSON";
        // A number is not converted to text; the message names the offending member in quotes.
        QTest::newRow("sign-up 201 with a numeric id")
            << "signUp" << A::json(201, R"({"id":7,"name":"Ada","email":"a@b.c"})") << "~\"id\"";
        QTest::newRow("sign-up 201 that is a list")
            << "signUp" << A::json(201, "[]") << "~to be an object";

        // The body carries two tokens, and the outer one wins: "new" replaces the "old" inside the
        // user.
        QTest::newRow("log-in takes the body's token")
            << "login"
            << A::json(
                   200,
                   R"({"user":{"id":"u1","name":"Ada","email":"a@b.c","token":"old"},"token":"new"})")
            << R"(ok{"id":"u1","name":"Ada","email":"a@b.c","token":"new"})";
        // A null outer token counts as not given, so "old" stays.
        QTest::newRow("log-in token null keeps the user's")
            << "login"
            << A::json(
                   200,
                   R"({"user":{"id":"u1","name":"Ada","email":"a@b.c","token":"old"},"token":null})")
            << R"(ok{"id":"u1","name":"Ada","email":"a@b.c","token":"old"})";
        // The pieces join to `{"user":{...}}`. With no token in either place the user gets an
        // empty one and the log-in still succeeds.
        QTest::newRow("log-in without token")
            << "login" << A::json(200, R"({"user":)" + user + "}")
            << R"(ok{"id":"u1","name":"Ada","email":"a@b.c","token":""})";
        QTest::newRow("log-in numeric token")
            << "login" << A::json(200, R"({"user":)" + user + R"(,"token":5})") << "~\"token\"";
        QTest::newRow("log-in user is a list")
            << "login" << A::json(200, R"({"user":[],"token":"t"})") << "~\"user\"";
        QTest::newRow("log-in refused")
            << "login" << A::json(401, R"({"detail":"Incorrect email or password."})")
            << "=Incorrect email or password.";
        // An error body without a usable `detail` is itself malformed. Null, a list and a missing
        // member are refused alike, and the message names the member.
        QTest::newRow("log-in detail null")
            << "login" << A::json(422, R"({"detail":null})") << "~\"detail\"";
        QTest::newRow("log-in detail is a list")
            << "login" << A::json(422, R"({"detail":[{"msg":"x"}]})") << "~\"detail\"";
        QTest::newRow("log-in error without detail")
            << "login" << A::json(500, "{}") << "~\"detail\"";
        QTest::newRow("log-in success body is a list")
            << "login" << A::json(200, "[1]") << "~to be an object";
        // The byte E9 is é in Latin-1 and is decoded that way because the header says so.
        QTest::newRow("Latin-1 detail as declared")
            << "login"
            << A::respond(401, "{\"detail\":\"caf\xE9\"}", "application/json; charset=iso-8859-1")
            << QStringLiteral("=caf\u00E9");
        // C3 A9 would be é in UTF-8, but without a declared charset the two bytes are read as two
        // Latin-1 characters.
        QTest::newRow("undeclared charset falls back to Latin-1")
            << "login" << A::respond(401, "{\"detail\":\"caf\xC3\xA9\"}", "text/plain")
            << QStringLiteral("=caf\u00C3\u00A9");
        // In UTF-8 the byte E9 opens a three-byte sequence. A quotation mark follows instead, so
        // the text is malformed and must be reported, not silently repaired.
        QTest::newRow("malformed UTF-8")
            << "login" << A::json(401, "{\"detail\":\"caf\xE9\"}") << "~UTF-8";

        // The answer's "other" is ignored; the user carries the token the request was sent with.
        QTest::newRow("current user keeps the sent token")
            << "current"
            << A::json(200, R"({"id":"u1","name":"Ada","email":"a@b.c","token":"other"})")
            << R"(ok{"id":"u1","name":"Ada","email":"a@b.c","token":"tok-123"})";
        // Null is accepted for the name and becomes an empty text, unlike the number in the
        // "numeric name" row, which is refused.
        QTest::newRow("current user with null members")
            << "current" << A::json(200, R"({"id":"u1","name":null,"email":"a@b.c"})")
            << R"(ok{"id":"u1","name":"","email":"a@b.c","token":"tok-123"})";
        QTest::newRow("current user rejected")
            << "current" << A::json(401, R"({"detail":"Invalid or expired token."})")
            << "=Invalid or expired token.";
        // This request has 200 as its success status, the reverse of sign-up, where 200 is the
        // error.
        QTest::newRow("current user 201 is an error")
            << "current" << A::json(201, R"({"detail":"Created?"})") << "=Created?";
        QTest::newRow("current user numeric name")
            << "current" << A::json(200, R"({"id":"u1","name":3,"email":"a@b.c"})") << "~\"name\"";

        // "=unreachable" is a placeholder for the message with the server's address, which is not
        // known while the table is built.
        QTest::newRow("answer that never finishes")
            << "login" << A::neverFinish() << "=unreachable";
        QTest::newRow("connection dropped") << "signUp" << A::drop() << "=unreachable";
        QTest::newRow("current user never finishes")
            << "current" << A::neverFinish() << "=unreachable";
    }
    void answers() {
        QFETCH(QString, operation);
        QFETCH(ScriptedAnswer, answer);
        QFETCH(QString, expected);
        ScriptedHttpServer server;
        // Gives the same answer to any number of requests, because Qt may send a request again
        // after a dropped connection.
        server.answerAlways(answer);
        // The short limit of 300 ms lets the rows whose answer never finishes end quickly.
        AuthRemoteRepository repository(server.baseUrl(), 300ms);

        const Result<UserModel> result = call(repository, operation);
        if (expected.startsWith(QLatin1String("ok"))) {
            // The message is read only from a failure, so that a success is never asked for one.
            QVERIFY2(result.isSuccess(),
                     qPrintable(result.isFailure() ? result.failure().message() : QString()));
            // Drops the "ok" and compares the JSON as text, so the order of the members and the
            // absence of spaces count too.
            QCOMPARE(QString::fromUtf8(result.value().toJson()), expected.mid(2));
            return;
        }
        QVERIFY(result.isFailure());
        const QString message = result.failure().message();
        // Comes before the general "=" case, which would match as well and compare the message
        // with the bare word "unreachable".
        if (expected == QLatin1String("=unreachable"))
            QCOMPARE(message, cannotReach(server.baseUrl()));
        else if (expected.startsWith(u'='))
            QCOMPARE(message, expected.mid(1));
        else {
            QVERIFY2(message.contains(expected.mid(1)), qPrintable(message));
            // An answer did arrive, so whatever is wrong with it must not be reported as an
            // unreachable server.
            QVERIFY(!message.startsWith(QLatin1String("Cannot reach")));
        }
    }

    // The bodies are compared byte for byte, so the order of the JSON members is part of what is
    // checked.
    void requestsAreShapedExactly_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QList<QByteArray>>("ourHeaders"); // in order, among those sent

        // The spaces around each text must arrive unchanged: trimming belongs to another layer,
        // and in a password a space counts.
        QTest::newRow("sign-up, texts untrimmed")
            << "signUp" << QByteArray("POST") << QByteArray("/auth/signup")
            << QByteArray(R"({"name":" Ada ","email":" a@b.c ","password":" p w "})")
            << QList<QByteArray>{"content-type"};
        QTest::newRow("log-in") << "login" << QByteArray("POST") << QByteArray("/auth/login")
                                << QByteArray(R"({"email":" a@b.c ","password":" p w "})")
                                << QList<QByteArray>{"content-type"};
        // A GET without a body still carries the content type, and the authorization header comes
        // before it.
        QTest::newRow("current user")
            << "current" << QByteArray("GET") << QByteArray("/auth") << QByteArray()
            << QList<QByteArray>{"authorization", "content-type"};
    }
    void requestsAreShapedExactly() {
        QFETCH(QString, operation);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        QFETCH(QList<QByteArray>, ourHeaders);
        // No answer is scripted and the results are dropped; what counts here is the request the
        // server has recorded.
        ScriptedHttpServer server;
        AuthRemoteRepository repository(server.baseUrl(), 2s);
        if (operation == QLatin1String("signUp"))
            blockingWait(repository.signUp(QStringLiteral(" a@b.c "), QStringLiteral(" Ada "),
                                           QStringLiteral(" p w ")));
        else if (operation == QLatin1String("login"))
            blockingWait(repository.login(QStringLiteral(" a@b.c "), QStringLiteral(" p w ")));
        else
            blockingWait(repository.getCurrentUserData(kToken));

        // One call makes one request. A second would mean a retry or an extra call.
        QCOMPARE(server.requests().size(), 1);
        const RecordedRequest &seen = server.requests().first();
        QCOMPARE(seen.method, method);
        QCOMPARE(seen.target, target);
        QCOMPARE(seen.body, body);
        QCOMPARE(seen.header("Content-Type"), QByteArray("application/json"));
        // Keeps just the two headers the repository sets itself, in the order sent. The ones Qt's
        // network code adds, such as the host, are left out of the comparison.
        QList<QByteArray> sentOfOurs;
        for (const QByteArray &name : seen.headerNames())
            if (name == "authorization" || name == "content-type")
                sentOfOurs.append(name);
        QCOMPARE(sentOfOurs, ourHeaders);
        if (ourHeaders.contains("authorization"))
            QCOMPARE(seen.header("Authorization"), "Bearer " + kToken.toUtf8());
    }

    void refusedConnectionCannotReachTheServer() {
        // Port 0 lets the system pick a free port. Closing the probe frees it again, so the
        // address is well-formed but nobody listens there and the connection is refused.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const QString baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
        probe.close();
        AuthRemoteRepository repository(baseUrl);
        const Result<UserModel> result = call(repository, QStringLiteral("login"));
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure().message(), cannotReach(baseUrl));
    }

    // The real server: an account is created, logged in to and read back with its token.
    void roundTripWithTheLocalServer() {
        // The steps build on each other: the account must exist before the log-ins, and the token
        // of the successful log-in is needed to read the user back.
        LocalServer server;
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        AuthRemoteRepository repository(server.baseUrl());

        const auto created =
            blockingWait(repository.signUp(QStringLiteral("ada@example.com"), QStringLiteral("Ada"),
                                           QStringLiteral("correct horse")));
        QVERIFY2(created.isSuccess(),
                 qPrintable(created.isFailure() ? created.failure().message() : QString()));
        QCOMPARE(created.value().name(), QStringLiteral("Ada"));
        // Creating an account does not sign in, so a separate log-in is needed to get a token.
        QVERIFY(created.value().token().isEmpty());

        const auto refused = blockingWait(
            repository.login(QStringLiteral("ada@example.com"), QStringLiteral("wrong one")));
        QVERIFY(refused.isFailure());
        QCOMPARE(refused.failure().message(), QStringLiteral("Incorrect email or password."));

        const auto loggedIn = blockingWait(
            repository.login(QStringLiteral("ada@example.com"), QStringLiteral("correct horse")));
        QVERIFY(loggedIn.isSuccess());
        QVERIFY(!loggedIn.value().token().isEmpty());
        // Both answers must describe one account, whichever endpoint gave them.
        QCOMPARE(loggedIn.value().id(), created.value().id());

        const auto current = blockingWait(repository.getCurrentUserData(loggedIn.value().token()));
        QVERIFY(current.isSuccess());
        // The same user as at log-in, including the token the repository put back in.
        QCOMPARE(current.value(), loggedIn.value());

        // A made-up token must be refused, or the success before it would prove nothing about the
        // token.
        const auto rejected =
            blockingWait(repository.getCurrentUserData(QStringLiteral("not-a-token")));
        QVERIFY(rejected.isFailure());
        QCOMPARE(rejected.failure().message(), QStringLiteral("Invalid or expired token."));
    }
};

OSTREL_TEST_GUILESS_MAIN(TestAuthRemoteRepository)
#include "tst_auth_remote_repository.moc"
