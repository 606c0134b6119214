#pragma once

#include <QString>

namespace ostrel {

// `baseUrl` followed by `path` when that stays on the base URL's origin: the path starts
// with exactly one "/" and the whole resolves to the same scheme, host and port. The empty
// text otherwise, so that a path from a song or another device never makes the program
// fetch from another host ("@host/x" would turn the base into user information).
QString urlOnOrigin(const QString &baseUrl, const QString &path);

} // namespace ostrel
