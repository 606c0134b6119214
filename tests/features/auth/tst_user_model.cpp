/*
 * Checks how UserModel reads JSON, writes it back, makes changed copies and compares. The JSON
 * rows feed one slot that either expects DataFormatError or compares the written text and then
 * reads it again, so reading and writing are tested as a pair. The copy and equality slots build
 * users directly and derive variants with copyWith() and withToken(). Where a slot has a _data
 * twin, QTest runs it once per row.
 */
#include "core/json/json_read.h"
#include "features/auth/model/user_model.h"
#include "support/test_suite.h"

#include <QJsonDocument>
#include <QTest>

using namespace ostrel;

class TestUserModel : public QObject {
    Q_OBJECT
private slots:
    // JSON in, the record's own JSON out ("error" when it must be refused).
    void readsJson_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("expected");
        QTest::newRow("all members") << R"({"id":"1","name":"Ada","email":"a@b.c","token":"t"})"
                                     << R"({"id":"1","name":"Ada","email":"a@b.c","token":"t"})";
        QTest::newRow("members in another order, extra ones ignored")
            << R"({"token":"t","extra":1,"email":"a@b.c","name":"Ada","id":"1"})"
            << R"({"id":"1","name":"Ada","email":"a@b.c","token":"t"})";
        QTest::newRow("missing token is empty")
            << R"({"id":"1","name":"Ada","email":"a@b.c"})"
            << R"({"id":"1","name":"Ada","email":"a@b.c","token":""})";
        // A null is read as an empty string rather than refused, and is written back as "", not as
        // null.
        QTest::newRow("null members are empty")
            << R"({"id":null,"name":"Ada","email":null,"token":null})"
            << R"({"id":"","name":"Ada","email":"","token":""})";
        // (plain literals: moc misreads backslashes inside raw strings)
        QTest::newRow("escapes survive")
            << QStringLiteral(
                   "{\"id\":\"1\",\"name\":\"A \\\"q\\\" \\u00e9\",\"email\":\"\",\"token\":\"\"}")
            << QStringLiteral(
                   "{\"id\":\"1\",\"name\":\"A \\\"q\\\" \u00e9\",\"email\":\"\",\"token\":\"\"}");
        // A missing token is allowed, as an earlier row shows, so the refusal comes from the
        // number alone: 1 is not converted to "1".
        QTest::newRow("numeric id") << R"({"id":1,"name":"Ada","email":"a@b.c"})"
                                    << "error";
        QTest::newRow("boolean token") << R"({"id":"1","name":"Ada","email":"a@b.c","token":false})"
                                       << "error";
        QTest::newRow("object name") << R"({"id":"1","name":{},"email":"a@b.c"})"
                                     << "error";
        QTest::newRow("a list, not an object") << R"([{"id":"1"}])"
                                               << "error";
        QTest::newRow("not JSON") << "<html></html>"
                                  << "error";
    }
    void readsJson() {
        QFETCH(QString, json);
        QFETCH(QString, expected);
        if (expected == QLatin1String("error")) {
            QVERIFY_THROWS_EXCEPTION(DataFormatError, UserModel::fromJson(json));
            return;
        }
        const UserModel user = UserModel::fromJson(json);
        // Compared as text, so the member order id, name, email, token and the absence of spaces
        // are part of what is tested.
        QCOMPARE(QString::fromUtf8(user.toJson()), expected);
        QCOMPARE(UserModel::fromJson(QString::fromUtf8(user.toJson())), user);
    }

    void copyWithReplacesOnlyWhatIsGiven() {
        const UserModel user(QStringLiteral("1"), QStringLiteral("Ada"), QStringLiteral("a@b.c"),
                             QString());
        QCOMPARE(user.copyWith(), user);
        const UserModel signedIn = user.withToken(QStringLiteral("t"));
        QCOMPARE(signedIn.token(), QStringLiteral("t"));
        // The user was built with a null QString and this sets an empty one. QString compares the
        // two as equal, so the users must be equal too.
        QCOMPARE(signedIn.withToken(QStringLiteral("")), user);
        QCOMPARE(signedIn.id(), user.id());
        QCOMPARE(signedIn.name(), user.name());
        QCOMPARE(signedIn.email(), user.email());
    }

    void equalityIncludesEveryField_data() {
        QTest::addColumn<UserModel>("other");
        QTest::addColumn<bool>("equal");
        const UserModel base(QStringLiteral("1"), QStringLiteral("Ada"), QStringLiteral("a@b.c"),
                             QStringLiteral("t"));
        QTest::newRow("same fields") << UserModel(base) << true;
        QTest::newRow("other token") << base.withToken(QStringLiteral("u")) << false;
        QTest::newRow("other id") << base.copyWith(QStringLiteral("2")) << false;
        // The arguments of copyWith() are id, name and email in that order; std::nullopt keeps the
        // old value.
        QTest::newRow("other name") << base.copyWith(std::nullopt, QStringLiteral("Bea")) << false;
        QTest::newRow("other email")
            << base.copyWith(std::nullopt, std::nullopt, QStringLiteral("x@y.z")) << false;
    }
    void equalityIncludesEveryField() {
        QFETCH(UserModel, other);
        QFETCH(bool, equal);
        // Must have the same fields as base in the data slot, since the rows are variants of that
        // one.
        const UserModel base(QStringLiteral("1"), QStringLiteral("Ada"), QStringLiteral("a@b.c"),
                             QStringLiteral("t"));
        QCOMPARE(base == other, equal);
        // Equal users must hash alike, or a hash lookup could miss them. Unequal users may share a
        // hash, so that case is not checked.
        if (equal)
            QCOMPARE(qHash(base), qHash(other));
    }
};

OSTREL_TEST_GUILESS_MAIN(TestUserModel)
#include "tst_user_model.moc"
