#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>

namespace ostrel {

// The certificate chain (the server's own first) and its private key, as read from PEM files.
struct TlsIdentity {
    QList<QSslCertificate> chain;
    QSslKey key;

    bool isNull() const { return chain.isEmpty() || key.isNull(); }
};

// Reads both files and checks that the key belongs to the first certificate, so that a
// wrong pair is refused at start instead of failing every client's handshake later.
// On failure returns a null identity and a message that names the file at fault.
TlsIdentity loadTlsIdentity(const QString &certFile, const QString &keyFile, QString *error);

// Server-side settings for the identity: peers are not asked for certificates.
QSslConfiguration serverTlsConfiguration(const TlsIdentity &identity);

} // namespace ostrel
