#include "api.h"

#include "api/apiutil.h"
#include "auth.h"
#include "jsonwriter.h"
#include "validation.h"

#include <QtConcurrent/QtConcurrentRun>

namespace ostrel {

using namespace api;

namespace {

constexpr int kMaxPasswordLength = 256;
constexpr int kMinPasswordLength = 8;

} // namespace

QByteArray Api::userJson(const UserRecord &user) {
    return JsonWriter()
        .beginObject()
        .key(u"id")
        .value(user.id)
        .key(u"name")
        .value(user.name)
        .key(u"email")
        .value(user.email)
        .endObject()
        .take();
}

void Api::signUp(const HttpRequest &request, Responder responder) {
    const auto body = jsonObjectBody(request.body);
    if (!body)
        return responder.send(
            unprocessable(QStringLiteral("The request body must be a JSON object.")));
    const QString name = textMember(*body, QLatin1String("name")).trimmed();
    const QString email = textMember(*body, QLatin1String("email")).trimmed();
    const QString password = textMember(*body, QLatin1String("password"));

    if (name.isEmpty())
        return responder.send(unprocessable(QStringLiteral("Name is required.")));
    if (codePointCount(name) > kMaxNameLength)
        return responder.send(
            unprocessable(QStringLiteral("Name must be at most 100 characters.")));
    if (email.isEmpty())
        return responder.send(unprocessable(QStringLiteral("Email is required.")));
    if (!isPlausibleEmail(email))
        return responder.send(unprocessable(QStringLiteral("Email address is not valid.")));
    if (password.isEmpty())
        return responder.send(unprocessable(QStringLiteral("Password is required.")));
    if (codePointCount(password) < kMinPasswordLength)
        return responder.send(
            unprocessable(QStringLiteral("Password must be at least 8 characters.")));
    if (codePointCount(password) > kMaxPasswordLength)
        return responder.send(
            unprocessable(QStringLiteral("Password must be at most 256 characters.")));

    const QString key = emailKey(email);
    const auto taken = [] {
        return HttpResponse::error(409,
                                   QStringLiteral("An account with this email already exists."));
    };
    if (db_.emailTaken(key))
        return responder.send(taken());

    QtConcurrent::run([password = password.toUtf8()] {
        return auth::hashPassword(password);
    }).then(this, [this, responder, name, email, key, taken](const QByteArray &hash) {
        if (hash.isEmpty()) {
            responder.send(
                HttpResponse::error(500, QStringLiteral("The account could not be created.")));
            return;
        }
        const UserRecord user{newEntityId(), name, email, hash};
        if (!db_.insertUser(user, key, nowMs())) {
            responder.send(db_.emailTaken(key)
                               ? taken()
                               : HttpResponse::error(
                                     500, QStringLiteral("The account could not be created.")));
            return;
        }
        responder.send(HttpResponse::json(201, userJson(user)));
    });
}

void Api::logIn(const HttpRequest &request, Responder responder) {
    const auto body = jsonObjectBody(request.body);
    if (!body)
        return responder.send(
            unprocessable(QStringLiteral("The request body must be a JSON object.")));
    const QString email = textMember(*body, QLatin1String("email")).trimmed();
    const QString password = textMember(*body, QLatin1String("password"));
    if (email.isEmpty())
        return responder.send(unprocessable(QStringLiteral("Email is required.")));
    if (password.isEmpty())
        return responder.send(unprocessable(QStringLiteral("Password is required.")));

    const std::optional<UserRecord> user = codePointCount(password) > kMaxPasswordLength
                                               ? std::nullopt
                                               : db_.userByEmailKey(emailKey(email));
    const QByteArray hash = user ? user->passwordHash : QByteArray();
    QtConcurrent::run([hash, password = password.toUtf8()] {
        if (hash.isEmpty()) {
            auth::burnVerification(password);
            return false;
        }
        return auth::verifyPassword(hash, password);
    }).then(this, [this, responder, user](bool verified) {
        if (!verified || !user) {
            responder.send(
                HttpResponse::error(401, QStringLiteral("Incorrect email or password.")));
            return;
        }
        const QString token = auth::newToken();
        const qint64 expires = nowMs() + config_.tokenLifetimeSeconds * 1000;
        if (!db_.insertToken(auth::tokenDigest(token.toLatin1()), user->id, expires)) {
            responder.send(
                HttpResponse::error(500, QStringLiteral("The session could not be created.")));
            return;
        }
        JsonWriter w;
        w.beginObject().key(u"user").raw(userJson(*user)).key(u"token").value(token).endObject();
        responder.send(HttpResponse::json(200, w.take()));
    });
}

HttpResponse Api::currentUser(const HttpRequest &request) {
    auto user = authenticate(request.head);
    if (auto *refusal = std::get_if<HttpResponse>(&user))
        return std::move(*refusal);
    return HttpResponse::json(200, userJson(std::get<UserRecord>(user)));
}

} // namespace ostrel
