#pragma once

#include <QString>

namespace ostrel::testkit {

struct Account {
    QString id;
    QString name;
    QString email;
    QString password;
    QString token; // empty when signing up or logging in failed
};

// Signs up an account on the server at `port` (with a unique e-mail unless one is
// given; the password "correct horse") and logs it in.
Account createAccount(quint16 port, const QString &name = QStringLiteral("Tester"),
                      const QString &email = QString());
// Logs the account in once more, as another device would: a token of its own.
QString logIn(quint16 port, const Account &account);

} // namespace ostrel::testkit
