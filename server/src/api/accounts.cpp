/*
 * Creates accounts, opens and ends sessions and reports the signed-in user. signUp() and logIn()
 * check their input first, then hand the slow password work to hashingPool_ and finish in a
 * continuation that runs on this object's thread; the pool lambdas touch neither the database nor
 * the throttle. hashingJobs_ counts work from queueing until its continuation starts and caps the
 * queue. A log-in yields a token whose digest is stored, and logOut() deletes that digest and
 * announces it.
 */
#include "api.h"

#include "api/apiutil.h"
#include "auth.h"
#include "httpparse.h"
#include "jsonwriter.h"
#include "validation.h"

#include <QtConcurrent/QtConcurrentRun>

namespace ostrel {

using namespace api;

namespace {

constexpr int kMaxPasswordLength = 256;
constexpr int kMinPasswordLength = 8;
// Two hashing threads get through this queue in well under the app's 15 s patience.
constexpr int kMaxHashingJobs = 32;

} // namespace

// passwordHash must stay out: this text goes to clients, and logIn() embeds it unchanged.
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
    // Not trimmed, unlike name and email: spaces are part of a password, and logIn() reads it the
    // same way.
    const QString password = textMember(*body, QLatin1String("password"));

    if (name.isEmpty())
        return responder.send(unprocessable(QStringLiteral("Name is required.")));
    if (codePointCount(name) > kMaxNameLength)
        return responder.send(
            unprocessable(QStringLiteral("Name must be at most 100 characters.")));
    if (containsControlCharacters(name))
        return responder.send(
            unprocessable(QStringLiteral("Name must not contain control characters.")));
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

    // Uniqueness goes by this key, while the address is stored as typed apart from the trimming.
    const QString key = emailKey(email);
    const auto taken = [] {
        return HttpResponse::error(409,
                                   QStringLiteral("An account with this email already exists."));
    };
    // Spares the hashing for an address already in use. It does not settle the matter: another
    // sign-up with the same key may finish while this one hashes, so a failed insert asks again to
    // choose between 409 and 500.
    if (db_.emailTaken(key))
        return responder.send(taken());
    if (auto refusal = hashingRefusal())
        return responder.send(std::move(*refusal));

    // Counted before queueing and released as the continuation's first step, ahead of its early
    // returns. A path that skipped the release would use up one of the 32 slots for good.
    ++hashingJobs_;
    QtConcurrent::run(&hashingPool_,
                      [password = password.toUtf8(), responder]() -> std::optional<QByteArray> {
                          if (responder.connectionGone())
                              return std::nullopt;
                          return auth::hashPassword(password);
                      })
        .then(this, [this, responder, name, email, key,
                     taken](const std::optional<QByteArray> &hash) {
            --hashingJobs_;
            // No value means the client had left before hashing began; an empty hash means hashing
            // failed.
            if (!hash)
                return;
            if (hash->isEmpty()) {
                responder.send(
                    HttpResponse::error(500, QStringLiteral("The account could not be created.")));
                return;
            }
            const UserRecord user{newEntityId(), name, email, *hash};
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

    // Keyed by the e-mail whether or not it has an account, so unknown e-mails are
    // throttled exactly like known ones.
    const QString key = emailKey(email);
    const QString address = request.peer.toString();
    // Asked before a hashing slot is taken, so a throttled log-in costs neither a slot nor an
    // account lookup.
    if (const qint64 wait = throttle_.waitMs(key, address, nowMs()); wait > 0) {
        // Rounds up, so the client is never told to return too early: 1 ms gives 1 s and 1,500 ms
        // gives 2 s.
        const qint64 seconds = (wait + 999) / 1000;
        return responder.send(
            HttpResponse::error(
                429, QStringLiteral("Too many failed log-ins; try again in %1 s.").arg(seconds))
                .header("Retry-After", QByteArray::number(seconds)));
    }
    if (auto refusal = hashingRefusal())
        return responder.send(std::move(*refusal));

    // signUp() accepts no password this long, so it cannot be right; it is treated like an unknown
    // e-mail.
    const std::optional<UserRecord> user =
        codePointCount(password) > kMaxPasswordLength ? std::nullopt : db_.userByEmailKey(key);
    const QByteArray hash = user ? user->passwordHash : QByteArray();
    ++hashingJobs_;
    QtConcurrent::run(&hashingPool_,
                      [hash, password = password.toUtf8(), responder]() -> std::optional<bool> {
                          // Work for a client that already left is dropped rather than done.
                          if (responder.connectionGone())
                              return std::nullopt;
                          // No account still costs work on the pool, and the answer is the same
                          // 401 as for a wrong password.
                          if (hash.isEmpty()) {
                              auth::burnVerification(password);
                              return false;
                          }
                          return auth::verifyPassword(hash, password);
                      })
        .then(this, [this, responder, user, key, address](std::optional<bool> verified) {
            --hashingJobs_;
            // A dropped check is neither a failure nor a success for the throttle.
            if (!verified)
                return;
            if (!*verified || !user) {
                throttle_.failed(key, address, nowMs());
                responder.send(
                    HttpResponse::error(401, QStringLiteral("Incorrect email or password.")));
                return;
            }
            // Takes the e-mail key alone; the address, which failed() also received, is not
            // passed.
            throttle_.succeeded(key);
            const QString token = auth::newToken();
            // The lifetime is in seconds and the clock in milliseconds: 3,600 s adds 3,600,000.
            const qint64 expires = nowMs() + config_.tokenLifetimeSeconds * 1000;
            // Only the digest is stored, so the token can be given out in this answer and not
            // again.
            if (!db_.insertToken(auth::tokenDigest(token.toLatin1()), user->id, expires)) {
                responder.send(
                    HttpResponse::error(500, QStringLiteral("The session could not be created.")));
                return;
            }
            JsonWriter w;
            w.beginObject()
                .key(u"user")
                .raw(userJson(*user))
                .key(u"token")
                .value(token)
                .endObject();
            responder.send(HttpResponse::json(200, w.take()));
        });
}

HttpResponse Api::currentUser(const HttpRequest &request) {
    auto user = authenticate(request.head);
    if (auto *refusal = std::get_if<HttpResponse>(&user))
        return std::move(*refusal);
    return HttpResponse::json(200, userJson(std::get<UserRecord>(user)));
}

HttpResponse Api::logOut(const HttpRequest &request) {
    auto user = authenticate(request.head);
    if (auto *refusal = std::get_if<HttpResponse>(&user))
        return std::move(*refusal);
    // authenticate() accepted the header, so it holds a bearer token.
    const QByteArray digest =
        auth::tokenDigest(bearerToken(request.head.header("authorization")).value_or(QByteArray()));
    db_.deleteToken(digest);
    // Sent after the deletion: a device that reconnects as soon as its channel closes would
    // otherwise still find the token valid.
    Q_EMIT tokenRevoked(digest);
    return HttpResponse::noContent();
}

std::optional<HttpResponse> Api::hashingRefusal() const {
    // Queued and running jobs both count: with 31 another is let in, with 32 it is refused.
    if (hashingJobs_ < kMaxHashingJobs)
        return std::nullopt;
    return HttpResponse::error(503, QStringLiteral("The server is busy; try again shortly."))
        .header("Retry-After", "1");
}

} // namespace ostrel
