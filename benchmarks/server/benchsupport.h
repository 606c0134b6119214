#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <vector>

namespace bench {

// A real ostrel-server on a free loopback port with a fresh data folder.
class Server {
public:
    explicit Server(const QStringList &arguments);
    ~Server();
    bool ok() const { return port_ != 0; }
    quint16 port() const { return port_; }
    qint64 pid() const { return process_.processId(); }

private:
    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
};

// The server binary: --server PATH on the command line, else the one built alongside.
QString serverBinary(const QStringList &arguments);
// The value after `name` on the command line, or `fallback`.
int intOption(const QStringList &arguments, const QString &name, int fallback);

// Blocking request on a fresh connection; returns the body, or empty on failure.
QByteArray post(quint16 port, const QByteArray &path, const QByteArray &json);
// Signs up and logs in a new account; returns its token.
QString createAccount(quint16 port, const QString &email);

struct Percentiles {
    double p50Ms = 0;
    double p99Ms = 0;
    double maxMs = 0;
};
Percentiles percentiles(std::vector<qint64> nanoseconds);

} // namespace bench
