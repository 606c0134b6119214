#include "benchsupport.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

#include <algorithm>

namespace bench {

QString serverBinary(const QStringList &arguments) {
    const qsizetype at = arguments.indexOf(QStringLiteral("--server"));
    if (at >= 0 && at + 1 < arguments.size())
        return arguments.at(at + 1);
    return QStringLiteral(OSTREL_SERVER_BINARY);
}

int intOption(const QStringList &arguments, const QString &name, int fallback) {
    const qsizetype at = arguments.indexOf(name);
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1).toInt() : fallback;
}

Server::Server(const QStringList &arguments) {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(arguments.first(),
                   arguments.mid(1) + QStringList{QStringLiteral("--port"), QStringLiteral("0"),
                                                  QStringLiteral("--data"), dir_.path()});
    const QDeadlineTimer deadline(120000);
    while (!deadline.hasExpired() && process_.waitForReadyRead(int(deadline.remainingTime()))) {
        while (process_.canReadLine()) {
            const QByteArray line = process_.readLine().trimmed();
            if (line.startsWith("Listening on http://"))
                port_ = quint16(line.mid(line.lastIndexOf(':') + 1).toUInt());
        }
        if (port_)
            break;
    }
}

Server::~Server() {
    process_.terminate();
    if (!process_.waitForFinished(5000))
        process_.kill();
}

QByteArray post(quint16 port, const QByteArray &path, const QByteArray &json) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(
        "POST " + path +
        " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: application/json\r\n"
        "Content-Length: " +
        QByteArray::number(json.size()) + "\r\n\r\n" + json);
    QByteArray reply;
    while (socket.waitForReadyRead(10000))
        reply += socket.readAll();
    reply += socket.readAll();
    const qsizetype body = reply.indexOf("\r\n\r\n");
    return body < 0 ? QByteArray() : reply.mid(body + 4);
}

QString createAccount(quint16 port, const QString &email) {
    const QJsonObject credentials{
        {QStringLiteral("name"), QStringLiteral("Bench")},
        {QStringLiteral("email"), email},
        {QStringLiteral("password"), QStringLiteral("benchmark password")}};
    post(port, "/auth/signup", QJsonDocument(credentials).toJson(QJsonDocument::Compact));
    const QByteArray login =
        post(port, "/auth/login", QJsonDocument(credentials).toJson(QJsonDocument::Compact));
    return QJsonDocument::fromJson(login).object().value(QLatin1String("token")).toString();
}

Percentiles percentiles(std::vector<qint64> ns) {
    Percentiles p;
    if (ns.empty())
        return p;
    std::sort(ns.begin(), ns.end());
    auto at = [&](double q) {
        return double(ns[std::min(ns.size() - 1, size_t(q * double(ns.size())))]) / 1e6;
    };
    p.p50Ms = at(0.50);
    p.p99Ms = at(0.99);
    p.maxMs = double(ns.back()) / 1e6;
    return p;
}

} // namespace bench
