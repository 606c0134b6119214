#pragma once

#include "httpserver.h"

#include <QDateTime>
#include <QJsonObject>

#include <optional>

// Small answers and readers that every resource of the REST interface shares.
namespace ostrel::api {

constexpr int kMaxNameLength = 100;
constexpr int kDefaultPageSize = 20;
constexpr int kMaxPageSize = 100;

inline qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

inline HttpResponse unprocessable(const QString &detail) {
    return HttpResponse::error(422, detail);
}

inline HttpResponse notFound() {
    return HttpResponse::error(404, QStringLiteral("Not found."));
}

std::optional<QJsonObject> jsonObjectBody(const QByteArray &body);
// A "limit" parameter: plain digits from 1 to kMaxPageSize.
std::optional<int> parsePageLimit(QStringView text);
HttpResponse badPageLimit();
QString textMember(const QJsonObject &object, QLatin1String key);

} // namespace ostrel::api
