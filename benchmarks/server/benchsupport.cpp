/*
 * Reads an option as the argument after the first match of its name, with a default when the name
 * is absent or comes last, and turns nanosecond samples into millisecond percentiles.
 */
#include "benchsupport.h"

#include "testkit/local_server.h"

#include <algorithm>

namespace testkit = ostrel::testkit;

namespace bench {

QString serverBinary(const QStringList &arguments) {
    const qsizetype at = arguments.indexOf(QStringLiteral("--server"));
    if (at >= 0 && at + 1 < arguments.size())
        return arguments.at(at + 1);
    return testkit::LocalServer::binaryPath();
}

int intOption(const QStringList &arguments, const QString &name, int fallback) {
    const qsizetype at = arguments.indexOf(name);
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1).toInt() : fallback;
}

Percentiles percentiles(std::vector<qint64> ns) {
    Percentiles p;
    if (ns.empty())
        return p;
    std::sort(ns.begin(), ns.end());
    // Ten samples give index 5 for p50 and 9 for p99; the cap keeps the index inside the vector.
    auto at = [&](double q) {
        return double(ns[std::min(ns.size() - 1, size_t(q * double(ns.size())))]) / 1e6;
    };
    p.p50Ms = at(0.50);
    p.p99Ms = at(0.99);
    p.maxMs = double(ns.back()) / 1e6;
    return p;
}

} // namespace bench
