/*
 * Talks to the song server over HTTP: it fetches pages of the list, sets or clears a favourite,
 * probes whether a song's audio still exists, and uploads new songs. Three of the four requests go
 * through sendRequest with the repository's time limit; the upload builds its own multipart
 * request. Each coroutine checks the status, then hands back a value or an AppFailure, and
 * std::exceptions thrown on the way become an AppFailure too, so callers inspect the Result
 * instead of catching. The helpers at the top encode what goes into query strings and multipart
 * headers.
 */
#include "features/songs/repositories/songs_repository.h"

#include "core/json/json_read.h"
#include "core/state/on_worker_thread.h"
#include "core/state/state_container.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <QCoro/QCoroNetworkReply>

namespace ostrel {

namespace {

const QString kUploadFailed = QStringLiteral("Upload failed, please try again.");

// Works on UTF-8 bytes, not characters, so "é" becomes "%C3%A9" and "a b&c" becomes "a+b%26c". The
// result is pure ASCII, which listQuery relies on.
QByteArray encodeComponent(const QString &text) {
    QByteArray out;
    const QByteArray utf8 = text.toUtf8();
    out.reserve(utf8.size());
    for (const char c : utf8) {
        // Plain char may be signed; without the cast a byte above 0x7F could be negative and index
        // outside the digit table below.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += "0123456789ABCDEF"[byte >> 4];
            out += "0123456789ABCDEF"[byte & 0xf];
        }
    }
    return out;
}

QByteArray bearer(const QString &token) {
    return QByteArrayLiteral("Bearer ") + token.toUtf8();
}

// A quoted header parameter; quotes and line breaks are percent-encoded the way
// browsers do, so a file name cannot end the header or add another.
QByteArray quotedParameter(const QString &text) {
    // A name like a"b.mp3 comes out as "a%22b.mp3" with its outer quotes; other characters stay as
    // raw UTF-8.
    QByteArray out = text.toUtf8();
    out.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return '"' + out + '"';
}

// Throws when the file cannot be opened, which abandons the whole upload. `field` goes into the
// header unescaped, so pass only plain literals.
void addFilePart(QHttpMultiPart *multipart, const char *field, const PickedFile &file) {
    QHttpPart part;
    part.setRawHeader("Content-Disposition", QByteArrayLiteral("form-data; name=\"") + field +
                                                 "\"; filename=" + quotedParameter(file.name));
    part.setRawHeader("Content-Type", "application/octet-stream");
    if (file.path) {
        // The body device is not owned by the part. Making the multipart its parent keeps the file
        // open as long as the request needs it and frees it along with the rest, also when opening
        // fails.
        auto *device = new QFile(*file.path, multipart);
        if (!device->open(QIODevice::ReadOnly))
            throw std::runtime_error(QStringLiteral("Cannot read %1: %2")
                                         .arg(file.name, device->errorString())
                                         .toStdString());
        // Read by the network stack a piece at a time; its size comes from the file system.
        part.setBodyDevice(device);
    } else {
        // Without a path the content is held in memory; with no reader either, the part is sent
        // with an empty body.
        part.setBody(file.readBytes ? file.readBytes() : QByteArray());
    }
    multipart->append(part);
}

void addTextPart(QHttpMultiPart *multipart, const char *field, const QString &value) {
    QHttpPart part;
    part.setRawHeader("Content-Disposition", QByteArrayLiteral("form-data; name=\"") + field + '"');
    part.setRawHeader("Content-Type", "text/plain; charset=utf-8");
    part.setBody(value.toUtf8());
    multipart->append(part);
}

} // namespace

SongsRepository::SongsRepository(QString baseUrl, std::chrono::milliseconds timeLimit)
    : m_baseUrl(std::move(baseUrl))
    , m_timeLimit(timeLimit) {}

// For the query " rock & roll " among the favourites this gives the limit, then
// "&q=rock+%26+roll&favorites=true", then the cursor if there is one. A blank query is left out
// altogether.
QString SongsRepository::listQuery(const std::optional<QString> &cursor, const QString &query,
                                   SongScope scope) {
    QByteArray out = "limit=" + QByteArray::number(kPageSize);
    const QString trimmed = query.trimmed();
    if (!trimmed.isEmpty())
        out += "&q=" + encodeComponent(trimmed);
    if (scope == SongScope::favorites)
        out += "&favorites=true";
    if (cursor)
        out += "&cursor=" + encodeComponent(*cursor);
    return QString::fromLatin1(out);
}

// Prefers the server's own text: {"detail":"Not allowed"} yields "Not allowed". A body that is not
// JSON, not an object, or whose "detail" is not a string yields the fixed message, so this does
// not throw on a malformed answer.
QString SongsRepository::_errorMessage(const QString &body) {
    try {
        const QJsonValue decoded = parseJsonValue(body);
        const QJsonValue detail = decoded.toObject().value(QLatin1String("detail"));
        if (decoded.isObject() && detail.isString())
            return detail.toString();
    } catch (const std::exception &) {
    }
    return kUploadFailed;
}

QCoro::Task<Result<SongPage>> SongsRepository::getSongs(std::optional<QString> cursor,
                                                        QString query, SongScope scope,
                                                        QString token) {
    // Copied into the coroutine before it first suspends, so the reader and the error path use the
    // address the request was made with.
    const QString baseUrl = m_baseUrl;
    try {
        HttpRequest request;
        request.url = baseUrl + QStringLiteral("/song/list?") + listQuery(cursor, query, scope);
        request.headers = {{"Authorization", bearer(token)}};
        request.timeLimit = m_timeLimit;
        const HttpResponse response = co_await sendRequest(std::move(request));
        if (response.status != 200)
            co_return AppFailure(_errorMessage(response.text));
        // A page may hold anything up to the bound on an answer: tens of thousands of
        // songs take the better part of a second to read, which the screens must not wait.
        // A page of the size asked for is read at once: sent to a worker, it would wait on
        // its way back for whatever the UI thread does meanwhile (a start builds its
        // screens then), for far longer than reading it takes.
        std::function<SongPage()> read = [text = response.text, baseUrl] {
            const QJsonObject body =
                requireObject(parseJsonValue(text), QStringLiteral("the answer"));
            return SongPage::fromMap(body, baseUrl, kPageSize);
        };
        if (response.text.size() <= kReadInPlaceLength)
            co_return read();
        SongPage page = co_await onWorkerThread(std::move(read));
        co_return page;
    } catch (const std::exception &error) {
        co_return AppFailure::fromError(error, baseUrl);
    }
}

QCoro::Task<Result<Unit>> SongsRepository::setFavorite(bool favorite, QString songId,
                                                       QString token) {
    const QString baseUrl = m_baseUrl;
    try {
        HttpRequest request;
        // The method carries the wanted value, so this sets the mark rather than toggling it.
        request.method = favorite ? "PUT" : "DELETE";
        request.url = baseUrl + QStringLiteral("/song/") + songId + QStringLiteral("/favorite");
        request.headers = {{"Authorization", bearer(token)}};
        request.timeLimit = m_timeLimit;
        const HttpResponse response = co_await sendRequest(std::move(request));
        if (response.status != 204)
            co_return AppFailure(_errorMessage(response.text));
        co_return Unit{};
    } catch (const std::exception &error) {
        co_return AppFailure::fromError(error, baseUrl);
    }
}

// Three outcomes: true, false, or a failure when the answer settles neither, such as a 500.
// `songUrl` is used whole, with no base URL put in front.
QCoro::Task<Result<bool>> SongsRepository::hasAudio(QString songUrl) {
    const QString baseUrl = m_baseUrl;
    try {
        HttpRequest request;
        request.url = songUrl;
        // Asks for the first byte only. A server that honours this answers 206, one that ignores
        // ranges answers 200; both prove the file is there.
        request.headers = {{"Range", "bytes=0-0"}};
        request.timeLimit = m_timeLimit;
        const HttpResponse response = co_await sendRequest(std::move(request));
        if (response.status == 404 || response.status == 410)
            co_return false;
        // 416: the file is there, only empty.
        if (response.status == 200 || response.status == 206 || response.status == 416)
            co_return true;
        co_return AppFailure(_errorMessage(response.text));
    } catch (const std::exception &error) {
        co_return AppFailure::fromError(error, baseUrl);
    }
}

QCoro::Task<Result<QJsonObject>> SongsRepository::uploadSong(QString artist, QString hexCode,
                                                             PickedFile audio, PickedFile thumbnail,
                                                             QString songName, QString token) {
    const QString baseUrl = m_baseUrl;
    try {
        const QUrl url(baseUrl + QStringLiteral("/song/upload"), QUrl::StrictMode);
        // Strict parsing still accepts relative addresses: a base of "myhost" gives
        // "myhost/song/upload", which has a path but no scheme or host.
        if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
            throw DataFormatError(QStringLiteral("The server address is not a valid URL"));

        // Owned here until the post, so an exception from addFilePart also frees the files already
        // opened.
        std::unique_ptr<QHttpMultiPart> multipart(new QHttpMultiPart(QHttpMultiPart::FormDataType));
        addFilePart(multipart.get(), "song", audio);
        addFilePart(multipart.get(), "thumbnail", thumbnail);
        addTextPart(multipart.get(), "artist", artist);
        addTextPart(multipart.get(), "song_name", songName);
        addTextPart(multipart.get(), "hex_code", hexCode);

        // No Content-Type is set, since Qt adds the multipart one with the matching boundary.
        QNetworkRequest networkRequest(url);
        networkRequest.setRawHeader("Authorization", bearer(token));
        // Must outlive the wait below: the manager is the reply's parent, so destroying it takes
        // the reply, the multipart and the files with it.
        const std::unique_ptr<QNetworkAccessManager, DeleteLater> manager(
            new QNetworkAccessManager);
        QNetworkReply *reply = manager->post(networkRequest, multipart.get());
        // The parts (and the open files) go with the reply.
        multipart.release()->setParent(reply);
        // Passes no time limit, unlike the other requests: how long an upload takes depends on the
        // size of its files.
        const RawHttpResponse response = co_await awaitReply(reply, std::nullopt);
        const QString text = decodeUtf8(response.body);
        if (response.status != 201)
            co_return AppFailure(_errorMessage(text));
        co_return requireObject(parseJsonValue(text), QStringLiteral("the answer"));
    } catch (const std::exception &error) {
        co_return AppFailure::fromError(error, baseUrl);
    }
}

SongsRepositoryProvider::State SongsRepositoryProvider::build() {
    return std::make_shared<SongsRepository>(watch<ServerUrlProvider>());
}

} // namespace ostrel
