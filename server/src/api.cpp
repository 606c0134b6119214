/*
 * Matches request paths to endpoints and runs the method that answers. planBody() judges the head
 * alone and can settle on a refusal; handle() takes the whole request, works out the same route
 * again and dispatches it. Sign-up, log-in and upload receive the responder to answer through it
 * themselves, while the other endpoints return a response that handle() sends. The small JSON and
 * paging readers and the bearer token check used by the resource files are defined here too.
 */
#include "api.h"

#include "api/apiutil.h"
#include "auth.h"
#include "channelhub.h"
#include "httpparse.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QThread>

#include <algorithm>

namespace ostrel {

namespace api {

std::optional<QJsonObject> jsonObjectBody(const QByteArray &body) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

std::optional<int> parsePageLimit(QStringView text) {
    // The three-digit cap keeps toInt() far from overflow, and the digit test keeps text like "+5"
    // out. "007" reads as 7, "100" is the largest accepted value, and "101" or "0" fails the range
    // test below.
    bool digits = !text.isEmpty() && text.size() <= 3;
    for (const QChar c : text)
        digits = digits && c >= u'0' && c <= u'9';
    const int limit = digits ? text.toInt() : 0;
    if (limit < 1 || limit > kMaxPageSize)
        return std::nullopt;
    return limit;
}

HttpResponse badPageLimit() {
    return unprocessable(QStringLiteral("limit must be a whole number from 1 to 100."));
}

QString textMember(const QJsonObject &object, QLatin1String key) {
    // A missing member and one of another type both read as empty text, so a caller's "required"
    // check covers both.
    const QJsonValue v = object.value(key);
    return v.isString() ? v.toString() : QString();
}

} // namespace api

using namespace api;

Api::Api(Database &db, const ServerConfig &config, QString mediaDir, QObject *parent)
    : QObject(parent)
    , db_(db)
    , config_(config)
    , mediaDir_(std::move(mediaDir))
    , throttle_(LoginThrottle::Policy{5, 1000, 30'000, 15 * 60'000},
                // A household behind one address may mistype more often than one person.
                LoginThrottle::Policy{20, 1000, 60'000, 15 * 60'000}) {
    hashingPool_.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
    // Decodes leave at least one core to hashing and the event loop.
    uploadPool_.setMaxThreadCount(std::max(1, QThread::idealThreadCount() / 2));
}

void Api::finishBackgroundWork(int ms) {
    // Both pools share one deadline: if hashing uses 300 of 500 ms, uploads get the remaining 200.
    // clear() drops only jobs that have not started, and the last wait has no limit, so a long job
    // can hold the call beyond ms.
    const QDeadlineTimer deadline(std::max(ms, 0));
    for (QThreadPool *pool : {&hashingPool_, &uploadPool_}) {
        pool->waitForDone(int(std::max<qint64>(deadline.remainingTime(), 0)));
        pool->clear();
        pool->waitForDone();
    }
}

void Api::setChannelLimits(const ChannelHub *hub, int maxDevices, int maxSockets) {
    // Until this is called hub_ is null and checkUpgrade() applies neither limit. The hub is not
    // owned and must outlive its use here.
    hub_ = hub;
    maxDevices_ = maxDevices;
    maxSockets_ = maxSockets;
}

Api::Route Api::route(const HttpRequestHead &head) const {
    // Stays None with methodAllowed false unless a pattern below matches completely; callers
    // answer that with a 404.
    Route r;
    const QString &path = head.path;
    auto set = [&](Route::Kind kind, const char *allow) {
        r.kind = kind;
        r.allow = allow;
    };
    if (path == QLatin1String("/auth/signup")) {
        set(Route::SignUp, "POST");
    } else if (path == QLatin1String("/auth/login")) {
        set(Route::LogIn, "POST");
    } else if (path == QLatin1String("/auth")) {
        set(Route::CurrentUser, "GET, HEAD, DELETE");
    } else if (path == QLatin1String("/song/list")) {
        set(Route::List, "GET, HEAD");
    } else if (path == QLatin1String("/song/upload")) {
        set(Route::Upload, "POST");
    } else if (path == QLatin1String("/devices/remote")) {
        set(Route::Channel, "GET");
    } else if (path.startsWith(QLatin1String("/song/")) &&
               path.endsWith(QLatin1String("/favorite"))) {
        // 6 and 9 are the lengths of "/song/" and "/favorite": "/song/ab/favorite" has 17
        // characters, leaving 2 for the id.
        const QString id = path.mid(6, path.size() - 6 - 9);
        if (!id.isEmpty() && !id.contains(u'/')) {
            set(Route::Favorite, "PUT, DELETE");
            r.param = id;
        }
    } else if (path == QLatin1String("/playlists")) {
        set(Route::Playlists, "GET, HEAD, POST");
    } else if (path.startsWith(QLatin1String("/playlists/"))) {
        // "a/songs/b" splits into three parts. A trailing slash adds an empty part, so
        // "/playlists/a/" matches nothing.
        const QStringList parts = path.mid(11).split(u'/');
        const bool named = !parts.isEmpty() && !parts[0].isEmpty();
        if (named && parts.size() == 1) {
            set(Route::Playlist, "GET, HEAD, PUT, DELETE");
        } else if (named && parts.size() == 2 && parts[1] == QLatin1String("songs")) {
            set(Route::PlaylistSongs, "GET, HEAD, POST");
        } else if (named && parts.size() == 3 && parts[1] == QLatin1String("songs") &&
                   !parts[2].isEmpty()) {
            set(Route::PlaylistEntry, "PUT, DELETE");
            r.param2 = parts[2];
        }
        if (r.kind != Route::None)
            r.param = parts[0];
    } else if (path.startsWith(QLatin1String("/media/"))) {
        const QString name = path.mid(7);
        if (!name.isEmpty() && !name.contains(u'/')) {
            set(Route::Media, "GET, HEAD");
            r.param = name;
        }
    }
    if (r.kind != Route::None) {
        // The Allow text doubles as the list of accepted methods, so the header and the check
        // cannot disagree. Splitting "GET, HEAD" leaves a space before HEAD, hence trimmed().
        for (const QByteArray &m : r.allow.split(',')) {
            if (m.trimmed() == head.method)
                r.methodAllowed = true;
        }
    }
    return r;
}

std::optional<UserRecord> Api::userForToken(QByteArrayView token, qint64 *expiresAtMs) {
    if (token.isEmpty())
        return std::nullopt;
    // The database is asked with the digest, not the token itself, and with the current time to
    // judge expiry by.
    return db_.userByTokenDigest(auth::tokenDigest(token), nowMs(), expiresAtMs);
}

std::variant<UserRecord, HttpResponse> Api::authenticate(const HttpRequestHead &head) {
    const QByteArray header = head.header("authorization");
    if (header.isEmpty()) {
        return HttpResponse::error(
                   401, QStringLiteral("Not signed in: the request has no bearer token."))
            .header("WWW-Authenticate", "Bearer");
    }
    const auto token = bearerToken(header);
    std::optional<UserRecord> user;
    // A header that is not a bearer token leaves user empty and ends in the same 401 as an unknown
    // token.
    if (token)
        user = userForToken(*token);
    if (!user) {
        return HttpResponse::error(401, QStringLiteral("Invalid or expired token."))
            .header("WWW-Authenticate", "Bearer error=\"invalid_token\"");
    }
    return *user;
}

BodyPlan Api::planBody(const HttpRequestHead &head) {
    BodyPlan plan;
    const Route r = route(head);
    // An unknown path is refused before the method is looked at, so a 405 is given only for paths
    // that exist.
    if (r.kind == Route::None) {
        plan.refusal = notFound();
        return plan;
    }
    if (!r.methodAllowed) {
        plan.refusal = HttpResponse::error(405, QStringLiteral("Method not allowed."))
                           .header("Allow", r.allow);
        return plan;
    }
    if (r.kind == Route::Channel) {
        plan.refusal = HttpResponse::error(
            426, QStringLiteral("The device channel needs a WebSocket connection."));
        plan.refusal->header("Upgrade", "websocket");
        return plan;
    }
    if (r.kind == Route::SignUp || r.kind == Route::LogIn) {
        // A browser may post forms anywhere; it cannot send this type across sites
        // without asking first.
        if (mediaType(head.header("content-type")) != "application/json") {
            plan.refusal = HttpResponse::error(
                415,
                QStringLiteral("The request body must be JSON (Content-Type: application/json)."));
        }
        return plan;
    }
    if (r.kind == Route::Upload)
        return planUpload(head);
    // No refusal yet does not mean signed in: account and playlist methods call authenticate()
    // later, from handle().
    return plan;
}

void Api::handle(HttpRequest request, Responder responder) {
    const Route r = route(request.head);
    // methodAllowed is not looked at here: methods take planBody()'s refusal for granted, and
    // anything but DELETE on /auth is answered as a read.
    switch (r.kind) {
    case Route::SignUp:
        signUp(request, responder);
        return;
    case Route::LogIn:
        logIn(request, responder);
        return;
    case Route::CurrentUser:
        responder.send(request.head.method == "DELETE" ? logOut(request) : currentUser(request));
        return;
    case Route::List:
        responder.send(listSongs(request));
        return;
    case Route::Favorite:
        responder.send(favorite(request, r.param));
        return;
    case Route::Upload:
        upload(std::move(request), responder);
        return;
    case Route::Media:
        responder.send(media(request, r.param));
        return;
    case Route::Playlists:
        responder.send(playlists(request));
        return;
    case Route::Playlist:
        responder.send(playlist(request, r.param));
        return;
    case Route::PlaylistSongs:
        responder.send(playlistSongs(request, r.param));
        return;
    case Route::PlaylistEntry:
        responder.send(playlistEntry(request, r.param, r.param2));
        return;
    case Route::Channel:
    case Route::None:
        break;
    }
    responder.send(notFound());
}

} // namespace ostrel
