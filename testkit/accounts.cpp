/*
 * Signs up and logs in test accounts by sending JSON to the server on the loopback port.
 * createAccount() fills an Account and passes it to logIn(), which needs only its e-mail and
 * password. Failures show as empty fields, not as errors.
 */
#include "testkit/accounts.h"

#include "testkit/http_exchange.h"

#include <QUuid>

namespace ostrel::testkit {

Account createAccount(quint16 port, const QString &name, const QString &email) {
    Account account;
    // The Id128 form is 32 hex digits without braces or hyphens, so it can stand before the "@" as
    // it is.
    account.email = email.isEmpty() ? QUuid::createUuid().toString(QUuid::Id128) +
                                          QStringLiteral("@example.com")
                                    : email;
    account.name = name;
    account.password = QStringLiteral("correct horse");
    const QJsonObject signUp{{QStringLiteral("name"), name},
                             {QStringLiteral("email"), account.email},
                             {QStringLiteral("password"), account.password}};
    const Reply created = request(port, "POST", "/auth/signup", jsonContent(),
                                  QJsonDocument(signUp).toJson(QJsonDocument::Compact));
    account.id = created.object().value(QLatin1String("id")).toString();
    // On any other status the token stays empty, and the id is whatever the answer held.
    if (created.status == 201)
        account.token = logIn(port, account);
    return account;
}

QString logIn(quint16 port, const Account &account) {
    const QJsonObject login{{QStringLiteral("email"), account.email},
                            {QStringLiteral("password"), account.password}};
    const Reply logged = request(port, "POST", "/auth/login", jsonContent(),
                                 QJsonDocument(login).toJson(QJsonDocument::Compact));
    // An answer that is not an object with a text token yields an empty string.
    return logged.object().value(QLatin1String("token")).toString();
}

} // namespace ostrel::testkit
