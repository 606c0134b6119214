#include "api.h"

#include "audio.h"
#include "auth.h"
#include "cursor.h"
#include "images.h"
#include "jsonwriter.h"
#include "multipart.h"
#include "validation.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

namespace ostrel {

namespace {

constexpr int kMaxNameLength = 100;
constexpr int kMaxPasswordLength = 256;
constexpr int kMinPasswordLength = 8;
constexpr int kMaxQueryLength = 200;
constexpr int kDefaultPageSize = 20;
constexpr int kMaxPageSize = 100;

const QStringList kMediaExtensions = {
    QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("flac"), QStringLiteral("ogg"),
    QStringLiteral("m4a"), QStringLiteral("aac"), QStringLiteral("jpg"),  QStringLiteral("png")};

qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

HttpResponse unprocessable(const QString &detail) {
    return HttpResponse::error(422, detail);
}

HttpResponse notFound() {
    return HttpResponse::error(404, QStringLiteral("Not found."));
}

std::optional<QJsonObject> jsonObjectBody(const QByteArray &body) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

QString textMember(const QJsonObject &object, QLatin1String key) {
    const QJsonValue v = object.value(key);
    return v.isString() ? v.toString() : QString();
}

bool isStoredMediaName(QStringView name) {
    const qsizetype dot = name.indexOf(u'.');
    return dot == 32 && isEntityId(name.first(dot)) &&
           kMediaExtensions.contains(name.sliced(dot + 1));
}

struct UploadOutcome {
    int status = 0; // 0: stored
    QString detail;
    QString songFile;
    QString thumbnailFile;
    QByteArray waveformJson;
};

bool writeMediaFile(const QString &path, QByteArrayView bytes) {
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    if (out.write(bytes.data(), bytes.size()) != bytes.size())
        return false;
    return out.commit();
}

// Off the event loop: decoding and writing media takes long enough to stall the channel.
UploadOutcome storeUpload(QByteArrayView song, QByteArrayView thumbnail, const QString &mediaDir) {
    UploadOutcome outcome;
    const std::optional<AudioInfo> audio = inspectAudio(song);
    if (!audio) {
        outcome.status = 422;
        outcome.detail =
            QStringLiteral("song is not a supported audio file (MP3, WAV, FLAC, Ogg, M4A or AAC).");
        return outcome;
    }
    const std::optional<EncodedImage> image = normaliseThumbnail(thumbnail);
    if (!image) {
        outcome.status = 422;
        outcome.detail =
            QStringLiteral("thumbnail is not a supported image (PNG, JPEG, GIF or BMP).");
        return outcome;
    }
    outcome.songFile = newEntityId() + u'.' + audio->extension;
    outcome.thumbnailFile = newEntityId() + u'.' + image->extension;
    if (!writeMediaFile(mediaDir + u'/' + outcome.songFile, song) ||
        !writeMediaFile(mediaDir + u'/' + outcome.thumbnailFile, image->bytes)) {
        QFile::remove(mediaDir + u'/' + outcome.songFile);
        outcome.status = 507;
        outcome.detail = QStringLiteral("The server cannot store the upload.");
        return outcome;
    }
    if (audio->waveform)
        outcome.waveformJson = waveformJson(*audio->waveform);
    return outcome;
}

} // namespace

struct Api::Route {
    enum Kind { None, SignUp, LogIn, CurrentUser, List, Favorite, Upload, Media, Channel };
    Kind kind = None;
    QString param;
    QByteArray allow;
    bool methodAllowed = false;
};

Api::Api(Database &db, const ServerConfig &config, QString mediaDir, QObject *parent)
    : QObject(parent)
    , db_(db)
    , config_(config)
    , mediaDir_(std::move(mediaDir)) {}

Api::Route Api::route(const HttpRequestHead &head) const {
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
        set(Route::CurrentUser, "GET, HEAD");
    } else if (path == QLatin1String("/song/list")) {
        set(Route::List, "GET, HEAD");
    } else if (path == QLatin1String("/song/upload")) {
        set(Route::Upload, "POST");
    } else if (path == QLatin1String("/devices/remote")) {
        set(Route::Channel, "GET");
    } else if (path.startsWith(QLatin1String("/song/")) &&
               path.endsWith(QLatin1String("/favorite"))) {
        const QString id = path.mid(6, path.size() - 6 - 9);
        if (!id.isEmpty() && !id.contains(u'/')) {
            set(Route::Favorite, "PUT, DELETE");
            r.param = id;
        }
    } else if (path.startsWith(QLatin1String("/media/"))) {
        const QString name = path.mid(7);
        if (!name.isEmpty() && !name.contains(u'/')) {
            set(Route::Media, "GET, HEAD");
            r.param = name;
        }
    }
    if (r.kind != Route::None) {
        for (const QByteArray &m : r.allow.split(',')) {
            if (m.trimmed() == head.method)
                r.methodAllowed = true;
        }
    }
    return r;
}

std::optional<UserRecord> Api::userForToken(QByteArrayView token) {
    if (token.isEmpty())
        return std::nullopt;
    return db_.userByTokenDigest(auth::tokenDigest(token), nowMs());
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
    if (r.kind != Route::Upload)
        return plan;

    auto user = authenticate(head);
    if (auto *refusal = std::get_if<HttpResponse>(&user)) {
        plan.refusal = std::move(*refusal);
        return plan;
    }
    const QByteArray contentType = head.header("content-type");
    const auto boundary = mediaTypeParameter(contentType, "boundary");
    if (mediaType(contentType) != "multipart/form-data" || !boundary ||
        !isValidBoundary(*boundary)) {
        plan.refusal = HttpResponse::error(
            415, QStringLiteral("The upload must be a multipart/form-data body."));
        return plan;
    }
    if (!head.contentLength) {
        plan.refusal =
            HttpResponse::error(411, QStringLiteral("The upload needs a Content-Length."));
        return plan;
    }
    if (*head.contentLength > config_.maxUploadBodyBytes()) {
        plan.refusal = HttpResponse::error(
            413, QStringLiteral(
                     "The upload is too large: a song may have up to %1 and a thumbnail up to %2.")
                     .arg(formatSize(config_.maxSongBytes), formatSize(config_.maxThumbnailBytes)));
        return plan;
    }
    plan.maxBytes = config_.maxUploadBodyBytes();
    plan.spoolToFile = true;
    return plan;
}

std::optional<HttpResponse> Api::checkUpgrade(const HttpRequestHead &head) {
    const Route r = route(head);
    if (r.kind != Route::Channel)
        return notFound();
    if (!r.methodAllowed)
        return HttpResponse::error(405, QStringLiteral("Method not allowed."))
            .header("Allow", r.allow);
    // Checked here so a broken handshake also gets a JSON answer.
    if (head.header("sec-websocket-version") != "13") {
        return HttpResponse::error(426, QStringLiteral("Unsupported WebSocket version; use 13."))
            .header("Sec-WebSocket-Version", "13");
    }
    if (QByteArray::fromBase64(head.header("sec-websocket-key")).size() != 16)
        return HttpResponse::error(400, QStringLiteral("Malformed WebSocket handshake."));
    const auto query = parseQuery(head.rawQuery);
    if (!query)
        return unprocessable(QStringLiteral("The query string is malformed."));
    QString token;
    QString deviceId;
    for (const auto &[name, value] : *query) {
        if (name == QLatin1String("token") && token.isEmpty())
            token = value;
        else if (name == QLatin1String("device_id") && deviceId.isEmpty())
            deviceId = value;
    }
    if (!userForToken(token.toUtf8()))
        return HttpResponse::error(401, QStringLiteral("Invalid or expired token."));
    if (deviceId.isEmpty() || deviceId.size() > 128)
        return unprocessable(QStringLiteral("device_id is required (at most 128 characters)."));
    return std::nullopt;
}

void Api::handle(HttpRequest request, Responder responder) {
    const Route r = route(request.head);
    switch (r.kind) {
    case Route::SignUp:
        signUp(request, responder);
        return;
    case Route::LogIn:
        logIn(request, responder);
        return;
    case Route::CurrentUser:
        responder.send(currentUser(request));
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
    case Route::Channel:
    case Route::None:
        break;
    }
    responder.send(notFound());
}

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

QByteArray Api::songJson(const SongRecord &song) {
    JsonWriter w;
    w.beginObject();
    w.key(u"id").value(song.id);
    w.key(u"song_url").value(song.songPath);
    w.key(u"thumbnail_url").value(song.thumbnailPath);
    w.key(u"artist").value(song.artist);
    w.key(u"song_name").value(song.songName);
    w.key(u"hex_code").value(song.hexCode);
    w.key(u"created_at")
        .value(
            QDateTime::fromMSecsSinceEpoch(song.createdAtMs, Qt::UTC).toString(Qt::ISODateWithMs));
    w.key(u"waveform");
    if (song.waveformJson.isEmpty())
        w.null();
    else
        w.raw(song.waveformJson);
    w.key(u"is_favorite").value(song.isFavorite);
    w.endObject();
    return w.take();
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

HttpResponse Api::listSongs(const HttpRequest &request) {
    auto user = authenticate(request.head);
    if (auto *refusal = std::get_if<HttpResponse>(&user))
        return std::move(*refusal);
    const auto items = parseQuery(request.head.rawQuery);
    if (!items)
        return unprocessable(QStringLiteral("The query string is malformed."));
    std::optional<QString> limitText, q, favorites, cursorText;
    for (const auto &[name, value] : *items) {
        auto take = [&](QLatin1String key, std::optional<QString> &slot) {
            if (name == key && !slot)
                slot = value;
        };
        take(QLatin1String("limit"), limitText);
        take(QLatin1String("q"), q);
        take(QLatin1String("favorites"), favorites);
        take(QLatin1String("cursor"), cursorText);
    }

    SongListQuery query;
    query.userId = std::get<UserRecord>(user).id;
    query.limit = kDefaultPageSize;
    if (limitText) {
        bool digits = !limitText->isEmpty() && limitText->size() <= 3;
        for (const QChar c : *limitText)
            digits = digits && c >= u'0' && c <= u'9';
        const int limit = digits ? limitText->toInt() : 0;
        if (limit < 1 || limit > kMaxPageSize)
            return unprocessable(QStringLiteral("limit must be a whole number from 1 to 100."));
        query.limit = limit;
    }
    if (q) {
        const QString trimmed = q->trimmed();
        if (codePointCount(trimmed) > kMaxQueryLength)
            return unprocessable(QStringLiteral("q must be at most 200 characters."));
        query.searchKey = searchKey(trimmed);
    }
    if (favorites) {
        if (*favorites == QLatin1String("true"))
            query.favoritesOnly = true;
        else if (*favorites != QLatin1String("false"))
            return unprocessable(QStringLiteral("favorites must be true or false."));
    }
    if (cursorText) {
        query.after = decodeCursor(*cursorText);
        if (!query.after)
            return unprocessable(QStringLiteral("The cursor is not valid."));
    }

    const int pageSize = query.limit;
    query.limit = pageSize + 1; // one more tells whether a next page exists
    std::vector<SongRecord> songs = db_.listSongs(query);
    const bool more = int(songs.size()) > pageSize;
    if (more)
        songs.resize(size_t(pageSize));

    JsonWriter w;
    w.beginObject().key(u"items").beginArray();
    for (const SongRecord &s : songs)
        w.raw(songJson(s));
    w.endArray().key(u"next_cursor");
    if (more)
        w.value(encodeCursor(ListCursor{songs.back().createdAtMs, songs.back().id}));
    else
        w.null();
    w.endObject();
    return HttpResponse::json(200, w.take());
}

HttpResponse Api::favorite(const HttpRequest &request, const QString &songId) {
    auto user = authenticate(request.head);
    if (auto *refusal = std::get_if<HttpResponse>(&user))
        return std::move(*refusal);
    if (!isEntityId(songId) || !db_.songExists(songId))
        return HttpResponse::error(404, QStringLiteral("Song not found."));
    const bool mark = request.head.method == "PUT";
    if (!db_.setFavorite(std::get<UserRecord>(user).id, songId, mark, nowMs()))
        return HttpResponse::error(500, QStringLiteral("The favourite could not be saved."));
    return HttpResponse::noContent();
}

void Api::upload(HttpRequest request, Responder responder) {
    auto user = authenticate(request.head);
    if (auto *refusal = std::get_if<HttpResponse>(&user))
        return responder.send(std::move(*refusal));
    const QString uploaderId = std::get<UserRecord>(user).id;

    const auto boundary = mediaTypeParameter(request.head.header("content-type"), "boundary");
    std::shared_ptr<QTemporaryFile> file = request.bodyFile;
    const uchar *mapped = nullptr;
    if (file && request.bodySize > 0) {
        mapped = file->map(0, request.bodySize);
        if (!mapped)
            return responder.send(
                HttpResponse::error(500, QStringLiteral("The upload cannot be read.")));
    }
    const QByteArrayView body(reinterpret_cast<const char *>(mapped),
                              mapped ? request.bodySize : 0);
    const MultipartResult multipart = parseMultipart(body, boundary.value_or(QByteArray()));
    if (!multipart.ok)
        return responder.send(unprocessable(multipart.error));

    QHash<QByteArray, const MultipartPart *> parts;
    for (const MultipartPart &part : multipart.parts) {
        if (parts.contains(part.name)) {
            return responder.send(unprocessable(
                QStringLiteral("%1 was sent more than once.").arg(QString::fromUtf8(part.name))));
        }
        parts.insert(part.name, &part);
    }

    auto fileField = [&](const char *name,
                         qint64 limit) -> std::variant<QByteArrayView, HttpResponse> {
        const MultipartPart *part = parts.value(name);
        const QString label = QString::fromLatin1(name);
        if (!part)
            return unprocessable(QStringLiteral("%1 is required.").arg(label));
        if (part->size == 0)
            return unprocessable(QStringLiteral("%1 is empty.").arg(label));
        if (part->size > limit) {
            return HttpResponse::error(
                413,
                QStringLiteral("%1 is larger than the %2 limit.").arg(label, formatSize(limit)));
        }
        return body.sliced(part->offset, part->size);
    };
    auto textField = [&](const char *name, bool required) -> std::variant<QString, HttpResponse> {
        const MultipartPart *part = parts.value(name);
        const QString label = QString::fromLatin1(name);
        if (!part)
            return unprocessable(QStringLiteral("%1 is required.").arg(label));
        if (part->size > 4096)
            return unprocessable(QStringLiteral("%1 is too long.").arg(label));
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder(body.sliced(part->offset, part->size));
        if (decoder.hasError())
            return unprocessable(QStringLiteral("%1 must be UTF-8 text.").arg(label));
        text = text.trimmed();
        if (required && text.isEmpty())
            return unprocessable(QStringLiteral("%1 is required.").arg(label));
        if (codePointCount(text) > kMaxNameLength)
            return unprocessable(QStringLiteral("%1 must be at most 100 characters.").arg(label));
        return text;
    };

    const auto song = fileField("song", config_.maxSongBytes);
    if (auto *r = std::get_if<HttpResponse>(&song))
        return responder.send(*r);
    const auto thumbnail = fileField("thumbnail", config_.maxThumbnailBytes);
    if (auto *r = std::get_if<HttpResponse>(&thumbnail))
        return responder.send(*r);
    const auto artist = textField("artist", true);
    if (auto *r = std::get_if<HttpResponse>(&artist))
        return responder.send(*r);
    const auto songName = textField("song_name", true);
    if (auto *r = std::get_if<HttpResponse>(&songName))
        return responder.send(*r);
    const auto hexText = textField("hex_code", true);
    if (auto *r = std::get_if<HttpResponse>(&hexText))
        return responder.send(*r);
    const auto hex = normalizeHexColour(std::get<QString>(hexText));
    if (!hex)
        return responder.send(
            unprocessable(QStringLiteral("hex_code must be six hexadecimal digits.")));

    SongRecord record;
    record.id = newEntityId();
    record.artist = std::get<QString>(artist);
    record.songName = std::get<QString>(songName);
    record.hexCode = *hex;
    record.uploaderId = uploaderId;

    const QByteArrayView songBytes = std::get<QByteArrayView>(song);
    const QByteArrayView thumbnailBytes = std::get<QByteArrayView>(thumbnail);
    // The continuation holds the spooled file too, so it is closed on this thread.
    QtConcurrent::run([file, songBytes, thumbnailBytes, dir = mediaDir_] {
        return storeUpload(songBytes, thumbnailBytes, dir);
    }).then(this, [this, responder, record, file](const UploadOutcome &outcome) mutable {
        if (outcome.status != 0) {
            responder.send(HttpResponse::error(outcome.status, outcome.detail));
            return;
        }
        record.songPath = QStringLiteral("/media/") + outcome.songFile;
        record.thumbnailPath = QStringLiteral("/media/") + outcome.thumbnailFile;
        record.waveformJson = outcome.waveformJson;
        record.createdAtMs = nowMs();
        if (!db_.insertSongs({record})) {
            QFile::remove(mediaDir_ + u'/' + outcome.songFile);
            QFile::remove(mediaDir_ + u'/' + outcome.thumbnailFile);
            responder.send(
                HttpResponse::error(500, QStringLiteral("The song could not be saved.")));
            return;
        }
        responder.send(HttpResponse::json(201, songJson(record)));
    });
}

HttpResponse Api::media(const HttpRequest &request, const QString &name) {
    // Only names this server made are ever looked up; nothing from the request becomes
    // any other path.
    if (!isStoredMediaName(name))
        return notFound();
    const QString path = mediaDir_ + u'/' + name;
    const QFileInfo info(path);
    if (!info.isFile())
        return notFound();
    const qint64 size = info.size();
    const QByteArray contentType = contentTypeForExtension(name.sliced(name.indexOf(u'.') + 1));

    const ByteRange range = parseRange(request.head.header("range"), size);
    if (range.kind == ByteRange::Unsatisfiable) {
        return HttpResponse::error(416, QStringLiteral("The requested range is outside the file."))
            .header("Content-Range", "bytes */" + QByteArray::number(size))
            .header("Accept-Ranges", "bytes");
    }
    HttpResponse r;
    r.status = 200;
    r.filePath = path;
    r.fileOffset = 0;
    r.fileLength = size;
    if (range.kind == ByteRange::Partial) {
        r.status = 206;
        r.fileOffset = range.first;
        r.fileLength = range.last - range.first + 1;
        r.header("Content-Range", "bytes " + QByteArray::number(range.first) + '-' +
                                      QByteArray::number(range.last) + '/' +
                                      QByteArray::number(size));
    }
    r.header("Content-Type", contentType);
    r.header("Accept-Ranges", "bytes");
    r.header("Cache-Control", "public, max-age=31536000, immutable");
    return r;
}

} // namespace ostrel
