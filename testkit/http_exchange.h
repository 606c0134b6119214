#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace ostrel::testkit {

// Plain HTTP/1.1 on loopback, written byte for byte as a test gives it, for tests that
// must control what goes on the wire (and for clients that are not the app).
using Headers = QList<std::pair<QByteArray, QByteArray>>;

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

// The bytes request() sends: the request line, Host, Connection: close, these headers, a
// Content-Length when the body needs one, and the body.
QByteArray rawRequest(const QByteArray &method, const QByteArray &target,
                      const Headers &headers = {}, const QByteArray &body = {});
// One request on a fresh connection, written byte for byte as given; no status (0) when no
// complete answer came within `timeoutMs`.
Reply request(quint16 port, const QByteArray &method, const QByteArray &target,
              const Headers &headers = {}, const QByteArray &body = {}, int timeoutMs = 15000);
// Sends raw bytes and reads one response; a HEAD request's response has no body to read.
Reply exchange(quint16 port, const QByteArray &raw, bool headRequest = false,
               int timeoutMs = 15000);

Headers bearer(const QString &token);
Headers jsonContent();

struct FormPart {
    QByteArray name;
    QByteArray data;
    QByteArray fileName; // empty: a plain field
    QByteArray contentType = "application/octet-stream";
};
QByteArray multipartBody(const QList<FormPart> &parts, const QByteArray &boundary);
Headers multipartHeaders(const QString &token, const QByteArray &boundary);
// A whole /song/upload form: half a second of tone, this cover and artist, a fixed song
// name and colour.
QByteArray songUploadForm(const QByteArray &boundary, const QByteArray &artist,
                          const QByteArray &thumbnail);

// A blocking TCP connection to this loopback port as a bare descriptor, for clients that
// must decide themselves when to read and write; -1 when it cannot connect.
int connectLoopback(quint16 port);
// Lifts this process's soft descriptor limit to its hard one: hundreds of client sockets
// need more than the usual 1,024.
void raiseOpenFilesLimit();

// The keys of the objects nested `depth` levels deep (1: the top-level object), in the
// order the text has them; QJsonObject would sort them.
QStringList keysInOrder(const QByteArray &json, int depth = 1);

} // namespace ostrel::testkit
