#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <utility>

namespace ostrel::test {

using Headers = QList<std::pair<QByteArray, QByteArray>>;

// A real ostrel-server process on a free loopback port with its own data folder.
class ServerProcess {
public:
    explicit ServerProcess(QStringList arguments = {});
    ~ServerProcess();

    // Starts the server and waits for its "Listening on" line.
    bool start(const QString &dataDir = {});
    // SIGTERM, then the exit code (-1 if it did not stop in time).
    int stop();

    quint16 port() const { return port_; }
    QString url() const { return url_; }
    QString dataDir() const { return dataDir_; }
    QString listenLine() const { return listenLine_; }
    QByteArray standardOutput() const { return stdout_; }
    qint64 pid() const { return process_.processId(); }
    // Resident memory of the server process in KB (Linux), 0 if unknown.
    qint64 residentKb() const;

    static QString binary();

private:
    QStringList arguments_;
    std::unique_ptr<QTemporaryDir> ownDir_;
    QString dataDir_;
    QProcess process_;
    quint16 port_ = 0;
    QString url_;
    QString listenLine_;
    QByteArray stdout_;
};

struct Reply {
    int status = 0;
    Headers headers;
    QByteArray body;
    bool ok = false; // a complete response was read

    QByteArray header(QByteArrayView name) const;
    QJsonDocument json() const { return QJsonDocument::fromJson(body); }
    QJsonObject object() const { return json().object(); }
    QString detail() const { return object().value(QLatin1String("detail")).toString(); }
};

// One request on a fresh connection, written byte for byte as given.
Reply request(quint16 port, const QByteArray &method, const QByteArray &target,
              const Headers &headers = {}, const QByteArray &body = {});
// Sends raw bytes and reads one response; a HEAD request's response has no body to read.
Reply exchange(quint16 port, const QByteArray &raw, bool headRequest = false,
               int timeoutMs = 15000);

Headers bearer(const QString &token);
Headers jsonContent();

struct Account {
    QString id;
    QString email;
    QString token;
};
// Signs up and logs in a fresh account; empty token on failure.
Account createAccount(quint16 port, const QString &name = QStringLiteral("Tester"));

struct FormPart {
    QByteArray name;
    QByteArray data;
    QByteArray fileName; // empty: a plain field
    QByteArray contentType = "application/octet-stream";
};
QByteArray multipartBody(const QList<FormPart> &parts, const QByteArray &boundary);
Headers multipartHeaders(const QString &token, const QByteArray &boundary);

// Small generated fixtures.
QByteArray wavFile(double seconds, int sampleRate = 8000, double hz = 440);
QByteArray pngFile(int width, int height);

// The keys of the objects nested `depth` levels deep (1: the top-level object), in the
// order the text has them; QJsonObject would sort them.
QStringList keysInOrder(const QByteArray &json, int depth = 1);

} // namespace ostrel::test
