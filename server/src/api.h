#pragma once

#include "config.h"
#include "database.h"
#include "httpserver.h"
#include "throttle.h"

#include <QObject>
#include <QThreadPool>

namespace ostrel {

struct SongRecord;
class ChannelHub;
class JsonWriter;

// The REST endpoints and media files, plus the token check the device channel shares.
// Routing lives in api.cpp, each resource in its own file under api/.
class Api : public QObject, public HttpHandler {
    Q_OBJECT
public:
    Api(Database &db, const ServerConfig &config, QString mediaDir, QObject *parent = nullptr);

    BodyPlan planBody(const HttpRequestHead &head) override;
    void handle(HttpRequest request, Responder responder) override;
    std::optional<HttpResponse> checkUpgrade(const HttpRequestHead &head) override;

    std::optional<UserRecord> userForToken(QByteArrayView token, qint64 *expiresAtMs = nullptr);
    // Handshakes are refused while the account has this many devices or the server this
    // many channel sockets.
    void setChannelLimits(const ChannelHub *hub, int maxDevices, int maxSockets);

    // Lets queued and running background work finish within `ms`, then drops what has
    // not started and waits for what is running.
    void finishBackgroundWork(int ms);

    static QByteArray songJson(const SongRecord &song);
    // The song object's members, for objects that extend it.
    static void writeSongMembers(JsonWriter &w, const SongRecord &song);
    static QByteArray userJson(const UserRecord &user);

Q_SIGNALS:
    // A token was revoked; channels opened with it must close.
    void tokenRevoked(const QByteArray &digest);

private:
    struct Route {
        enum Kind {
            None,
            SignUp,
            LogIn,
            CurrentUser,
            List,
            Favorite,
            Upload,
            Media,
            Channel,
            Playlists,
            Playlist,
            PlaylistSongs,
            PlaylistEntry
        };
        Kind kind = None;
        QString param;
        QString param2;
        QByteArray allow;
        bool methodAllowed = false;
    };
    Route route(const HttpRequestHead &head) const;
    // The user of the request's bearer token, or the 401 to answer with.
    std::variant<UserRecord, HttpResponse> authenticate(const HttpRequestHead &head);

    void signUp(const HttpRequest &request, Responder responder);
    void logIn(const HttpRequest &request, Responder responder);
    HttpResponse currentUser(const HttpRequest &request);
    HttpResponse logOut(const HttpRequest &request);
    // A 503 when too much password hashing is queued already.
    std::optional<HttpResponse> hashingRefusal() const;
    HttpResponse listSongs(const HttpRequest &request);
    HttpResponse favorite(const HttpRequest &request, const QString &songId);
    BodyPlan planUpload(const HttpRequestHead &head);
    // A 503 when too many uploads are waiting to be checked already.
    std::optional<HttpResponse> uploadRefusal() const;
    void upload(HttpRequest request, Responder responder);
    HttpResponse media(const HttpRequest &request, const QString &name);
    HttpResponse playlists(const HttpRequest &request);
    HttpResponse playlist(const HttpRequest &request, const QString &playlistId);
    HttpResponse playlistSongs(const HttpRequest &request, const QString &playlistId);
    HttpResponse playlistEntry(const HttpRequest &request, const QString &playlistId,
                               const QString &entryId);

    Database &db_;
    const ServerConfig &config_;
    QString mediaDir_;
    LoginThrottle throttle_;
    int hashingJobs_ = 0;
    int uploadJobs_ = 0;
    // Password hashing and upload checks each have their own threads, so a log-in never
    // waits behind a queue of decodes.
    QThreadPool hashingPool_;
    QThreadPool uploadPool_;
    const ChannelHub *hub_ = nullptr;
    int maxDevices_ = 20;
    int maxSockets_ = 1000;
};

} // namespace ostrel
