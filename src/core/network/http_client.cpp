/*
 * Sends HTTP requests through Qt and turns the outcome into a decoded answer or an exception.
 * sendRequest builds the request with networkRequestFor, waits in awaitReply and passes the raw
 * body to decodeResponseText. awaitReply bounds time and size by aborting the reply, notes which
 * bound was hit and reads that note once the reply has finished. sendDetached also starts from
 * networkRequestFor, but returns at once and leaves the clean-up to signals. Both create a network
 * manager per call, so one call's connections are not reused by the next.
 */
#include "core/network/http_client.h"

#include "core/failure/failure.h"
#include "core/json/json_read.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroNetworkReply>

#include <memory>

namespace ostrel {

namespace {

// Errors that Qt reports for an answer that did arrive with an HTTP status; everything
// else (connection, TLS, proxy, protocol failures, an aborted reply) means no usable answer.
bool isHttpStatusError(QNetworkReply::NetworkError error) {
    // Qt reports status 400 as ProtocolInvalidOperationError, outside the content and server
    // ranges, so it is listed by itself; without it a 400 answer would be thrown as a network
    // error.
    return error == QNetworkReply::NoError ||
           (error >= QNetworkReply::ContentAccessDenied &&
            error <= QNetworkReply::UnknownContentError) ||
           error == QNetworkReply::ProtocolInvalidOperationError ||
           (error >= QNetworkReply::InternalServerError &&
            error <= QNetworkReply::UnknownServerError);
}

struct MediaType {
    QByteArray type;
    std::optional<QByteArray> charset;
};

// Splits the header value into its type and its first charset, both in lower case:
// application/json; Charset="UTF-8" gives application/json and utf-8. An empty header gives an
// empty type and no charset.
MediaType parseContentType(const QByteArray &header) {
    MediaType result;
    const QList<QByteArray> parts = header.split(';');
    result.type = parts.value(0).trimmed().toLower();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts.at(i).trimmed();
        const qsizetype equals = parameter.indexOf('=');
        if (equals <= 0 || parameter.left(equals).trimmed().toLower() != "charset")
            continue;
        QByteArray value = parameter.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        result.charset = value.trimmed().toLower();
        break;
    }
    return result;
}

enum class Charset { Utf8, Latin1, Ascii, Utf16, Utf16LE, Utf16BE, Utf32, Utf32LE, Utf32BE };

// Expects a name already trimmed and in lower case, as parseContentType leaves it, since the
// comparison is exact.
std::optional<Charset> knownCharset(const QByteArray &name) {
    static const std::pair<const char *, Charset> names[] = {
        {"utf-8", Charset::Utf8},        {"utf8", Charset::Utf8},
        {"iso-8859-1", Charset::Latin1}, {"iso_8859-1", Charset::Latin1},
        {"iso8859-1", Charset::Latin1},  {"latin1", Charset::Latin1},
        {"latin-1", Charset::Latin1},    {"l1", Charset::Latin1},
        {"iso-ir-100", Charset::Latin1}, {"cp819", Charset::Latin1},
        {"ibm819", Charset::Latin1},     {"csisolatin1", Charset::Latin1},
        {"us-ascii", Charset::Ascii},    {"ascii", Charset::Ascii},
        {"iso646-us", Charset::Ascii},   {"ansi_x3.4-1968", Charset::Ascii},
        {"us", Charset::Ascii},          {"cp367", Charset::Ascii},
        {"ibm367", Charset::Ascii},      {"csascii", Charset::Ascii},
        {"utf-16", Charset::Utf16},      {"utf-16le", Charset::Utf16LE},
        {"utf-16be", Charset::Utf16BE},  {"utf-32", Charset::Utf32},
        {"utf-32le", Charset::Utf32LE},  {"utf-32be", Charset::Utf32BE},
    };
    for (const auto &[known, charset] : names)
        if (name == known)
            return charset;
    return std::nullopt;
}

QString decodeStrictly(const QByteArray &body, QStringConverter::Encoding encoding,
                       const char *label) {
    // Stateless makes a sequence cut off at the end of the body an error; otherwise the decoder
    // would hold it back for a next chunk that does not come.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    // decode returns a proxy that converts only when turned into a QString, so with auto here
    // hasError would be asked before any decoding.
    QString text = decoder.decode(body);
    if (decoder.hasError())
        throw DataFormatError(
            QStringLiteral("The answer is not valid %1 text").arg(QLatin1String(label)));
    return text;
}

} // namespace

void DeleteLater::operator()(QObject *object) const {
    if (object)
        object->deleteLater();
}

QString decodeResponseText(const QByteArray &body, const QByteArray &contentType) {
    const MediaType media = parseContentType(contentType);
    Charset charset = Charset::Latin1;
    if (media.charset) {
        // An unlisted charset means Latin-1 even for application/json, as the UTF-8 default
        // applies only when no charset is declared.
        charset = knownCharset(*media.charset).value_or(Charset::Latin1);
    } else if (media.type == "application/json") {
        charset = Charset::Utf8;
    }
    switch (charset) {
    case Charset::Latin1:
        return QString::fromLatin1(body);
    case Charset::Ascii:
        for (const char byte : body)
            if (static_cast<unsigned char>(byte) > 0x7F)
                throw DataFormatError(QStringLiteral("The answer is not valid US-ASCII text"));
        return QString::fromLatin1(body);
    case Charset::Utf8:
        return decodeStrictly(body, QStringConverter::Utf8, "UTF-8");
    case Charset::Utf16:
        return decodeStrictly(body, QStringConverter::Utf16, "UTF-16");
    case Charset::Utf16LE:
        return decodeStrictly(body, QStringConverter::Utf16LE, "UTF-16LE");
    case Charset::Utf16BE:
        return decodeStrictly(body, QStringConverter::Utf16BE, "UTF-16BE");
    case Charset::Utf32:
        return decodeStrictly(body, QStringConverter::Utf32, "UTF-32");
    case Charset::Utf32LE:
        return decodeStrictly(body, QStringConverter::Utf32LE, "UTF-32LE");
    case Charset::Utf32BE:
        return decodeStrictly(body, QStringConverter::Utf32BE, "UTF-32BE");
    }
    return QString::fromLatin1(body);
}

QString decodeUtf8(const QByteArray &body) {
    return decodeStrictly(body, QStringConverter::Utf8, "UTF-8");
}

void limitReplySize(QNetworkReply *reply, qint64 maxBytes, std::function<void()> tooLarge) {
    const auto check = [reply, maxBytes, tooLarge = std::move(tooLarge)](qint64 length) {
        // A length equal to the limit passes. The isRunning test keeps a late signal from
        // reporting or aborting a reply that has already ended.
        if (length <= maxBytes || !reply->isRunning())
            return;
        // The report comes before abort because abort emits finished, which may resume the waiting
        // coroutine, and that reads the flag.
        if (tooLarge)
            tooLarge();
        reply->abort();
    };
    // A declared length stops the transfer early; an answer without one is caught by the readyRead
    // check below. That check counts unread bytes, so it holds only while nobody reads from the
    // reply before it ends.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, check] {
        const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
        if (declared.isValid())
            check(declared.toLongLong());
    });
    // What is buffered is what arrived, decompressed.
    QObject::connect(reply, &QNetworkReply::readyRead, reply,
                     [reply, check] { check(reply->bytesAvailable()); });
}

QCoro::Task<RawHttpResponse> awaitReply(QNetworkReply *reply,
                                        std::optional<std::chrono::milliseconds> timeLimit,
                                        qint64 maxBytes) {
    // Shared rather than a plain local: the reply's connections hold the callback and can outlive
    // this coroutine's frame, because the caller deletes the reply later.
    const auto tooLarge = std::make_shared<bool>(false);
    limitReplySize(reply, maxBytes, [tooLarge] { *tooLarge = true; });

    // Qt's own transfer timeout measures inactivity; this one bounds the whole answer.
    bool timedOut = false;
    QTimer limit;
    limit.setSingleShot(true);
    if (timeLimit) {
        QObject::connect(&limit, &QTimer::timeout, reply, [&timedOut, reply] {
            timedOut = true;
            reply->abort();
        });
        limit.start(*timeLimit);
    }

    co_await reply;
    limit.stop();

    // Both bounds are checked before the reply's own error, since after an abort that error says
    // only that the operation was cancelled.
    if (timedOut)
        throw NetworkError(QStringLiteral("No complete answer within %1 ms")
                               .arg(timeLimit ? timeLimit->count() : 0));
    if (*tooLarge)
        throw NetworkError(QStringLiteral("The answer is longer than %1 bytes").arg(maxBytes));
    // Both tests are needed: a refused connection has no status, while one dropped in the middle
    // of the body can have status 200 and a connection error. A 404 passes both and is returned as
    // an answer.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || !isHttpStatusError(reply->error()))
        throw NetworkError(reply->errorString());
    co_return RawHttpResponse{status.toInt(), reply->readAll(), reply->rawHeader("Content-Type")};
}

namespace {

// The URL parsed before anything is sent, and the headers in their order; none for a
// URL that does not parse.
std::optional<QNetworkRequest> networkRequestFor(const HttpRequest &request) {
    const QUrl url(request.url, QUrl::StrictMode);
    // A strict parse still accepts relative URLs: example.com/api is valid but has neither scheme
    // nor host, as all of it is path.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    QNetworkRequest networkRequest(url);
    // The answer comes from the server asked, or from nowhere.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                QNetworkRequest::SameOriginRedirectPolicy);
    // setRawHeader replaces, so of two headers with the same name the later value is sent.
    for (const auto &[name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    return networkRequest;
}

} // namespace

// Takes the request by value: the coroutine frame then holds it across the co_await, whatever
// happens to the caller's object.
QCoro::Task<HttpResponse> sendRequest(HttpRequest request) {
    const std::optional<QNetworkRequest> networkRequest = networkRequestFor(request);
    if (!networkRequest)
        throw DataFormatError(QStringLiteral("The server address is not a valid URL"));

    // Owning the manager is enough: the reply is its child and goes with it, also when awaitReply
    // throws.
    const std::unique_ptr<QNetworkAccessManager, DeleteLater> manager(new QNetworkAccessManager);
    QNetworkReply *reply =
        manager->sendCustomRequest(*networkRequest, request.method, request.body);
    const RawHttpResponse response = co_await awaitReply(reply, request.timeLimit);
    co_return HttpResponse{response.status,
                           decodeResponseText(response.body, response.contentType)};
}

void sendDetached(HttpRequest request, QObject *owner) {
    const std::optional<QNetworkRequest> networkRequest = networkRequestFor(request);
    if (!networkRequest)
        return;
    // The reply is the manager's child: both go together, at the latest with `owner`.
    auto *manager = new QNetworkAccessManager(owner);
    QNetworkReply *reply =
        manager->sendCustomRequest(*networkRequest, request.method, request.body);
    // The reply is the timer's context, so nothing fires if it is gone first. abort emits
    // finished, so a time-out also reaches the deleteLater below.
    if (request.timeLimit)
        QTimer::singleShot(*request.timeLimit, reply, &QNetworkReply::abort);
    QObject::connect(reply, &QNetworkReply::finished, manager, &QObject::deleteLater);
}

} // namespace ostrel
