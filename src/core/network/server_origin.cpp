#include "core/network/server_origin.h"

#include <QUrl>

namespace ostrel {

namespace {

int portOf(const QUrl &url) {
    const QString scheme = url.scheme();
    const int known = scheme == QLatin1String("https")  ? 443
                      : scheme == QLatin1String("http") ? 80
                                                        : -1;
    return url.port(known);
}

} // namespace

QString urlOnOrigin(const QString &baseUrl, const QString &path) {
    if (!path.startsWith(u'/') || path.startsWith(QLatin1String("//")) || path.contains(u'\\'))
        return QString();
    // Control characters and blanks never belong in a stored path, and QUrl would
    // quietly drop or encode some of them.
    for (const QChar c : path)
        if (c.unicode() <= 0x20 || c.unicode() == 0x7F)
            return QString();
    const QString text = baseUrl + path;
    const QUrl base(baseUrl);
    const QUrl url(text);
    const bool same = base.isValid() && url.isValid() && !base.host().isEmpty() &&
                      url.scheme() == base.scheme() && url.host() == base.host() &&
                      portOf(url) == portOf(base) && url.userInfo() == base.userInfo();
    return same ? text : QString();
}

} // namespace ostrel
