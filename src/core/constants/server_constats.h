#pragma once

#include "core/state/state_holder.h"

#include <QString>

namespace ostrel {

// The service's address, fixed when the program is built. "Constats" is the product's
// long-standing spelling of this name (and of its file): keep it, do not correct it.
struct ServerConstats {
    static QString serverUrl() { return QStringLiteral(OSTREL_SERVER_URL); }

    // The base URL followed by `path`, by plain concatenation.
    static QString absoluteUrl(const QString &path) { return serverUrl() + path; }
};

// The base URL every server client starts from. Its value is ServerConstats'
// in the program; tests override it to reach a server on a free port.
class ServerUrlProvider : public StateHolder<QString> {
public:
    static constexpr auto kName = "serverUrlProvider";
    static constexpr bool kKeepAlive = true;

protected:
    QString build() override { return ServerConstats::serverUrl(); }
};

} // namespace ostrel
