#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

class QNetworkReply;
class QObject;

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace ostrel {

// How long a call may wait for its complete response (status and body).
inline constexpr std::chrono::milliseconds kRequestTimeLimit{15000};

// The most a REST answer's body may hold. Server answers are small JSON texts; without a
// bound, a body that never ends would be kept in memory until the time limit.
inline constexpr qint64 kMaxResponseBytes = 4 * 1024 * 1024;

// One REST call. Headers are sent in the order given; the body is sent as is.
struct HttpRequest {
    QByteArray method = "GET";
    // The full URL text: base URL, path and query. It is parsed before anything is sent.
    QString url;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The limit on the whole response; nullopt waits as long as the server takes.
    std::optional<std::chrono::milliseconds> timeLimit = kRequestTimeLimit;
};

// A complete response: any status the server sent, and its body decoded to text.
// Which status counts as success is the caller's check.
struct HttpResponse {
    int status = 0;
    QString text;
};

// Sends `request` on its own short-lived network client, closed when the call ends.
// Throws:
//  - NetworkError (core/failure) for everything that keeps a complete response from
//    arriving: refused connection, failed host lookup, TLS failure (certificates are
//    always verified), a dropped connection, the time limit, a body past
//    kMaxResponseBytes, the client's own errors;
//  - DataFormatError for a URL that does not parse, or a body whose bytes are
//    malformed in the declared charset.
// Nothing about the request (URL, headers, body) is ever logged.
QCoro::Task<HttpResponse> sendRequest(HttpRequest request);

// Sends `request` under the same rules without waiting for the answer, which is dropped
// with any failure. The call's network client belongs to `owner`: the request ends at
// the answer, at the time limit, or when `owner` is destroyed, whichever comes first,
// so nothing is left in flight when the program shuts down. A URL that does not parse
// sends nothing.
void sendDetached(HttpRequest request, QObject *owner);

// A complete answer before its body is decoded.
struct RawHttpResponse {
    int status = 0;
    QByteArray body;
    QByteArray contentType; // the "Content-Type" header's value, empty when missing
};

// Waits for `reply` under the rules of sendRequest, for calls that build their own
// request (a multipart upload with QHttpMultiPart, say) on their own short-lived
// QNetworkAccessManager. The time limit, when given, aborts the reply. Throws
// NetworkError as sendRequest does; the caller decodes the body and deletes the reply
// (with deleteLater) and its manager. A body past `maxBytes` aborts the reply.
QCoro::Task<RawHttpResponse> awaitReply(QNetworkReply *reply,
                                        std::optional<std::chrono::milliseconds> timeLimit,
                                        qint64 maxBytes = kMaxResponseBytes);

// Deletes a network object later rather than at once: a reply or its manager may still be
// emitting the signal that resumed the coroutine that owns it.
struct DeleteLater {
    void operator()(QObject *object) const;
};

// Aborts `reply` as soon as its body is known to be longer than `maxBytes`, whether by
// its declared length or by what has arrived, and calls `tooLarge` first (when given).
void limitReplySize(QNetworkReply *reply, qint64 maxBytes, std::function<void()> tooLarge = {});

// The body decoded by the charset that `contentType` (the header's value) declares:
// application/json without a charset is UTF-8, a known declared charset is used as
// declared, and everything else, a missing header included, is Latin-1.
// Throws DataFormatError when the bytes are malformed in the chosen charset.
QString decodeResponseText(const QByteArray &body, const QByteArray &contentType);

// The body as UTF-8 whatever the headers say; throws DataFormatError for malformed bytes.
QString decodeUtf8(const QByteArray &body);

} // namespace ostrel
