// Contract of /auth/signup, /auth/login and /auth against a real server.
#include "testsupport.h"

#include <QDirIterator>
#include <QtTest>

using namespace ostrel::test;

// Drives the sign-up, login and current-user endpoints of one real server process over HTTP.
// initTestCase starts that server and registers the account that later tests compare against, so
// nothing else can run before it. The sign-up, login and current-user tests are table-driven: a
// _data method supplies the request, the expected status and the expected error text, and the
// method of the same name sends it and checks the reply. The remaining tests look at duplicates,
// at the bytes on disk and at expiry, the last on a second server with short-lived tokens.
class TestAccounts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void signUp_data();
    void signUp();
    void emailIsUniqueRegardlessOfCase();
    void logIn_data();
    void logIn();
    void currentUser_data();
    void currentUser();
    void secretsAreNotStoredInClear();
    void tokensExpire();

private:
    LocalServer server_;
    // Filled by initTestCase. The _data methods may read it because Qt Test calls each of them
    // just before its test, after initTestCase.
    Account known_;
};

namespace {
// QJsonObject keeps its keys sorted, so a body built as name, email, password goes out as email,
// name, password. The order of insertion has no effect on what the server receives.
QByteArray compact(const QJsonObject &o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}
} // namespace

// If a check fails here, Qt Test skips the test functions, so they need not test for a missing
// server or account.
void TestAccounts::initTestCase() {
    QVERIFY(server_.start());
    // The login rows and the search of the stored files count on this account having the password
    // "correct horse".
    known_ = createAccount(server_.port(), QStringLiteral("Known"));
    QVERIFY(!known_.token.isEmpty());
}

void TestAccounts::signUp_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("detail"); // empty: success

    // Takes JSON values rather than strings so that a row can send the wrong type, such as 42 for
    // the name. An Undefined argument leaves its key out altogether, which is how the "missing"
    // rows are made.
    auto body = [](const QJsonValue &name, const QJsonValue &email, const QJsonValue &password) {
        QJsonObject o;
        if (!name.isUndefined())
            o.insert(QStringLiteral("name"), name);
        if (!email.isUndefined())
            o.insert(QStringLiteral("email"), email);
        if (!password.isUndefined())
            o.insert(QStringLiteral("password"), password);
        return compact(o);
    };
    const QJsonValue none(QJsonValue::Undefined);
    // The "valid" row registers this address, and later rows send it again with some other
    // mistake. They still expect 422 and not 409, so the server has to validate the fields before
    // it looks for a duplicate.
    const QString email = QStringLiteral("new.person@example.org");
    const QString password = QStringLiteral("long enough");

    // The blanks around the name are there to be trimmed: signUp expects "Ada Lovelace" back.
    QTest::newRow("valid") << body(QStringLiteral("  Ada Lovelace "), email, password) << 201
                           << QString();
    // Needs an address of its own, since a second successful sign-up with the shared one would be
    // answered with 409.
    QTest::newRow("unicode name") << body(QStringLiteral("Zoë 山田"),
                                          QStringLiteral("zoe@example.org"), password)
                                  << 201 << QString();
    QTest::newRow("blank name") << body(QStringLiteral("   "), email, password) << 422
                                << QStringLiteral("Name is required.");
    QTest::newRow("missing name") << body(none, email, password) << 422
                                  << QStringLiteral("Name is required.");
    // A value of the wrong type gets the same answer as a missing one; 42 is not turned into the
    // text "42".
    QTest::newRow("name not text")
        << body(42, email, password) << 422 << QStringLiteral("Name is required.");
    // 101 characters is the shortest name over the limit of 100.
    QTest::newRow("name too long") << body(QString(101, u'n'), email, password) << 422
                                   << QStringLiteral("Name must be at most 100 characters.");
    QTest::newRow("missing email") << body(QStringLiteral("Ada"), none, password) << 422
                                   << QStringLiteral("Email is required.");
    QTest::newRow("no at sign") << body(QStringLiteral("Ada"), QStringLiteral("ada.example.org"),
                                        password)
                                << 422 << QStringLiteral("Email address is not valid.");
    QTest::newRow("no domain dot")
        << body(QStringLiteral("Ada"), QStringLiteral("ada@localhost"), password) << 422
        << QStringLiteral("Email address is not valid.");
    QTest::newRow("space inside") << body(QStringLiteral("Ada"), QStringLiteral("a da@example.org"),
                                          password)
                                  << 422 << QStringLiteral("Email address is not valid.");
    QTest::newRow("missing password") << body(QStringLiteral("Ada"), email, none) << 422
                                      << QStringLiteral("Password is required.");
    // Seven characters, one short of the minimum of 8.
    QTest::newRow("short password")
        << body(QStringLiteral("Ada"), email, QStringLiteral("1234567")) << 422
        << QStringLiteral("Password must be at least 8 characters.");
    // Seven characters but fourteen bytes: length counts characters.
    QTest::newRow("short multibyte password")
        << body(QStringLiteral("Ada"), email, QStringLiteral("ééééééé")) << 422
        << QStringLiteral("Password must be at least 8 characters.");
    QTest::newRow("not json") << QByteArray("name=Ada") << 422
                              << QStringLiteral("The request body must be a JSON object.");
    // Valid JSON, but not an object. It gets the same message as text that does not parse and as
    // an empty body.
    QTest::newRow("json array") << QByteArray("[]") << 422
                                << QStringLiteral("The request body must be a JSON object.");
    QTest::newRow("empty body") << QByteArray() << 422
                                << QStringLiteral("The request body must be a JSON object.");
}

void TestAccounts::signUp() {
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, detail);
    const Reply reply = request(server_.port(), "POST", "/auth/signup", jsonContent(), body);
    QCOMPARE(reply.status, status);
    // Checked before the branch, so error replies must be JSON as well. The comparison is exact: a
    // charset parameter would fail it.
    QCOMPARE(reply.header("content-type"), QByteArray("application/json"));
    // Error rows end here; what follows applies to successful rows with an empty detail.
    if (!detail.isEmpty()) {
        QCOMPARE(reply.detail(), detail);
        return;
    }
    // The expected values are read back from the body that was sent, so the table does not have to
    // repeat them.
    const QJsonObject sent = QJsonDocument::fromJson(body).object();
    // Looks at the raw body because a parsed QJsonObject would list the keys sorted, as email, id,
    // name. The full list also shows that no further field, such as the password, is sent back.
    QCOMPARE(keysInOrder(reply.body), (QStringList{"id", "name", "email"}));
    const QJsonObject user = reply.object();
    QVERIFY(!user.value(QLatin1String("id")).toString().isEmpty());
    QCOMPARE(user.value(QLatin1String("name")).toString(),
             sent.value(QLatin1String("name")).toString().trimmed());
    QCOMPARE(user.value(QLatin1String("email")).toString(),
             sent.value(QLatin1String("email")).toString());
}

// Name and password differ from those of the known account, so the address in capitals is the one
// thing that can cause the 409.
void TestAccounts::emailIsUniqueRegardlessOfCase() {
    const QByteArray body = compact({{QStringLiteral("name"), QStringLiteral("Twin")},
                                     {QStringLiteral("email"), known_.email.toUpper()},
                                     {QStringLiteral("password"), QStringLiteral("another one")}});
    const Reply reply = request(server_.port(), "POST", "/auth/signup", jsonContent(), body);
    QCOMPARE(reply.status, 409);
    QCOMPARE(reply.detail(), QStringLiteral("An account with this email already exists."));
}

void TestAccounts::logIn_data() {
    QTest::addColumn<QString>("email");
    // A QJsonValue column can hold text, a number or Undefined, which the rows for a missing and a
    // non-text password need.
    QTest::addColumn<QJsonValue>("password");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("detail");
    const QString wrong = QStringLiteral("Incorrect email or password.");
    const QString email = known_.email;
    QTest::newRow("valid") << email << QJsonValue(QStringLiteral("correct horse")) << 200
                           << QString();
    QTest::newRow("email in other case")
        << email.toUpper() << QJsonValue(QStringLiteral("correct horse")) << 200 << QString();
    // Blanks around the email are ignored, while the "password with blanks" row shows that a
    // password is compared exactly as typed.
    QTest::newRow("email with blanks")
        << u' ' + email + u' ' << QJsonValue(QStringLiteral("correct horse")) << 200 << QString();
    QTest::newRow("wrong password")
        << email << QJsonValue(QStringLiteral("correct horsE")) << 401 << wrong;
    QTest::newRow("password with blanks")
        << email << QJsonValue(QStringLiteral(" correct horse")) << 401 << wrong;
    // Same status and text as for a wrong password, so the reply does not tell whether the address
    // has an account.
    QTest::newRow("unknown email") << QStringLiteral("nobody@example.com")
                                   << QJsonValue(QStringLiteral("correct horse")) << 401 << wrong;
    QTest::newRow("missing password") << email << QJsonValue(QJsonValue::Undefined) << 422
                                      << QStringLiteral("Password is required.");
    // Eight digits would be long enough as text; the value is refused for its type.
    QTest::newRow("password not text")
        << email << QJsonValue(12345678) << 422 << QStringLiteral("Password is required.");
    // An empty string stands for "leave the field out"; logIn does not insert it into the body.
    QTest::newRow("missing email") << QString() << QJsonValue(QStringLiteral("correct horse"))
                                   << 422 << QStringLiteral("Email is required.");
}

void TestAccounts::logIn() {
    QFETCH(QString, email);
    QFETCH(QJsonValue, password);
    QFETCH(int, status);
    QFETCH(QString, detail);
    QJsonObject body;
    if (!email.isEmpty())
        body.insert(QStringLiteral("email"), email);
    if (!password.isUndefined())
        body.insert(QStringLiteral("password"), password);
    const Reply reply =
        request(server_.port(), "POST", "/auth/login", jsonContent(), compact(body));
    QCOMPARE(reply.status, status);
    if (!detail.isEmpty()) {
        QCOMPARE(reply.detail(), detail);
        return;
    }
    QCOMPARE(keysInOrder(reply.body), (QStringList{"user", "token"}));
    const QJsonObject user = reply.object().value(QLatin1String("user")).toObject();
    QCOMPARE(user.value(QLatin1String("id")).toString(), known_.id);
    // The rows with capitals or blanks also expect the address as it was registered, not as it was
    // typed at login.
    QCOMPARE(user.value(QLatin1String("email")).toString(), known_.email);
    const QString token = reply.object().value(QLatin1String("token")).toString();
    QVERIFY2(token.size() >= 40, "tokens are long random values");
    // Each login has to issue a new token instead of handing out the one from sign-up again.
    QVERIFY(token != known_.token);
    // The fresh token is a working session of its own.
    QCOMPARE(request(server_.port(), "GET", "/auth", bearer(token)).status, 200);
}

void TestAccounts::currentUser_data() {
    QTest::addColumn<QByteArray>("authorization"); // empty: no header
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("detail");
    const QByteArray token = known_.token.toUtf8();
    const QString invalid = QStringLiteral("Invalid or expired token.");
    QTest::newRow("valid") << "Bearer " + token << 200 << QString();
    QTest::newRow("scheme in lowercase") << "bearer " + token << 200 << QString();
    QTest::newRow("no header") << QByteArray() << 401
                               << QStringLiteral("Not signed in: the request has no bearer token.");
    QTest::newRow("unknown token") << QByteArray("Bearer abcdef") << 401 << invalid;
    // This row and the next change the length of a valid token by one character, so a comparison
    // that stops at the shorter length would fail one of them.
    QTest::newRow("token with extra byte") << "Bearer " + token + "x" << 401 << invalid;
    QTest::newRow("token cut short") << "Bearer " + token.chopped(1) << 401 << invalid;
    // The token itself is valid here; the scheme alone causes the refusal.
    QTest::newRow("other scheme") << "Basic " + token << 401 << invalid;
    QTest::newRow("scheme alone") << QByteArray("Bearer") << 401 << invalid;
}

void TestAccounts::currentUser() {
    QFETCH(QByteArray, authorization);
    QFETCH(int, status);
    QFETCH(QString, detail);
    Headers headers = jsonContent();
    // An empty value means that no header is sent at all, which has its own message, unlike a
    // header that is present but unusable.
    if (!authorization.isEmpty())
        headers.append({"Authorization", authorization});
    const Reply reply = request(server_.port(), "GET", "/auth", headers);
    QCOMPARE(reply.status, status);
    if (status == 401) {
        QCOMPARE(reply.detail(), detail);
        // HTTP requires a 401 to name the accepted scheme in this header, so it is checked for
        // each refused row.
        QVERIFY(reply.header("www-authenticate").startsWith("Bearer"));
        return;
    }
    QCOMPARE(keysInOrder(reply.body), (QStringList{"id", "name", "email"}));
    QCOMPARE(reply.object().value(QLatin1String("id")).toString(), known_.id);
    QCOMPARE(reply.object().value(QLatin1String("name")).toString(), QStringLiteral("Known"));
}

void TestAccounts::secretsAreNotStoredInClear() {
    // Whatever SQLite has written so far (database and journal), neither the password nor
    // a live token may appear in it.
    QByteArray stored;
    // The trailing wildcard also matches the files SQLite keeps beside the database, such as
    // "-wal" and "-journal". The server is still running, and recent writes may be in those files
    // alone.
    QDirIterator files(server_.dataFolder(), {QStringLiteral("ostrel.sqlite*")}, QDir::Files);
    while (files.hasNext()) {
        QFile f(files.next());
        QVERIFY(f.open(QIODevice::ReadOnly));
        stored += f.readAll();
    }
    QVERIFY(!stored.isEmpty());
    // A control for the checks below: the email is stored as plain bytes, so a password or token
    // stored the same way would be found by this search.
    QVERIFY(stored.contains(known_.email.toUtf8()));
    QVERIFY(!stored.contains("correct horse"));
    QVERIFY(!stored.contains(known_.token.toUtf8()));
    // The prefix of an encoded Argon2id hash, which shows that the password was stored in hashed
    // form and not simply missing from the files.
    QVERIFY(stored.contains("$argon2id$"));
}

void TestAccounts::tokensExpire() {
    // A server of its own, so that the one-second lifetime does not end the shared account's
    // token.
    LocalServer shortLived({QStringLiteral("--token-lifetime"), QStringLiteral("1s")});
    QVERIFY(shortLived.start());
    const Account account = createAccount(shortLived.port());
    // Has to run within a second of the sign-up. It proves that the token worked before it
    // expired.
    QCOMPARE(request(shortLived.port(), "GET", "/auth", bearer(account.token)).status, 200);
    // 200 ms beyond the lifetime of one second.
    QTest::qWait(1200);
    const Reply expired = request(shortLived.port(), "GET", "/auth", bearer(account.token));
    QCOMPARE(expired.status, 401);
    QCOMPARE(expired.detail(), QStringLiteral("Invalid or expired token."));
    QCOMPARE(shortLived.stop(), 0);
}

void TestAccounts::cleanupTestCase() {
    // A clean exit on SIGTERM; a sanitizer report or a crash in the server fails here.
    QCOMPARE(server_.stop(), 0);
}

QTEST_GUILESS_MAIN(TestAccounts)
#include "tst_accounts.moc"
