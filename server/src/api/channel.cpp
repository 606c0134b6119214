/*
 * Decides whether a WebSocket handshake for the device channel may go ahead: no value lets it
 * through, a response is the refusal to send instead. Checks go from the route and handshake
 * headers to the query string, the token, the device's own texts and last the connection limits,
 * so the first failed one picks the answer.
 */
#include "api.h"

#include "api/apiutil.h"
#include "channelhub.h"
#include "httpparse.h"
#include "validation.h"

namespace ostrel {

using namespace api;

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
    // The key must be the base64 form of exactly 16 bytes.
    if (QByteArray::fromBase64(head.header("sec-websocket-key")).size() != 16)
        return HttpResponse::error(400, QStringLiteral("Malformed WebSocket handshake."));
    const auto query = parseQuery(head.rawQuery);
    if (!query)
        return unprocessable(QStringLiteral("The query string is malformed."));
    // Read from the query string, not the Authorization header that authenticate() uses.
    const QString token = firstQueryValue(*query, QLatin1String("token"));
    const QString deviceId = firstQueryValue(*query, QLatin1String("device_id"));
    QString text; // device name and platform, every copy: other devices show them
    for (const auto &[name, value] : *query) {
        if (name == QLatin1String("name") || name == QLatin1String("platform"))
            text += value;
    }
    // Comes before the device checks and limits, so a caller without a valid token learns nothing
    // of them.
    const std::optional<UserRecord> user = userForToken(token.toUtf8());
    if (!user)
        return HttpResponse::error(401, QStringLiteral("Invalid or expired token."));
    if (deviceId.isEmpty() || deviceId.size() > 128)
        return unprocessable(QStringLiteral("device_id is required (at most 128 characters)."));
    if (containsControlCharacters(deviceId) || containsControlCharacters(text))
        return unprocessable(
            QStringLiteral("device_id, name and platform must not contain control characters."));
    // Without a hub neither limit applies. The server-wide one is tested first: at the default of
    // 1,000 sockets the next is refused.
    if (hub_) {
        if (hub_->peerCount() >= maxSockets_) {
            return HttpResponse::error(503, QStringLiteral("The device channel is full."))
                .header("Retry-After", "10");
        }
        if (!channelHasRoom(*hub_, user->id, deviceId, maxDevices_)) {
            return HttpResponse::error(
                409,
                QStringLiteral("This account already has %1 devices connected.").arg(maxDevices_));
        }
    }
    return std::nullopt;
}

} // namespace ostrel
