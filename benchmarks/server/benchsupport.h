#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace bench {

// The server binary: --server PATH on the command line, else the one built alongside
// (testkit::LocalServer::setProgram takes it).
QString serverBinary(const QStringList &arguments);
// The value after `name` on the command line, or `fallback`.
int intOption(const QStringList &arguments, const QString &name, int fallback);

struct Percentiles {
    double p50Ms = 0;
    double p99Ms = 0;
    double maxMs = 0;
};
Percentiles percentiles(std::vector<qint64> nanoseconds);

} // namespace bench
