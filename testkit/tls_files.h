#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QTemporaryDir>

namespace ostrel::testkit {

// A throwaway certificate authority and a server certificate it signed for 127.0.0.1 and
// localhost, made with the openssl command in a temporary folder that goes with the
// object. Nothing of it outlives the test.
class TlsFiles {
public:
    TlsFiles();

    bool isValid() const { return m_valid; }
    QString errorText() const { return m_error; }
    QString certificateFile() const { return m_dir.filePath(QStringLiteral("server.pem")); }
    QString keyFile() const { return m_dir.filePath(QStringLiteral("server.key")); }
    // A key of another certificate: a mismatched pair with certificateFile().
    QString otherKeyFile() const { return m_dir.filePath(QStringLiteral("ca.key")); }
    QString folder() const { return m_dir.path(); }
    QList<QSslCertificate> authority() const;
    // The server arguments that turn TLS on with these files.
    QStringList serverArguments() const;

private:
    bool openssl(const QStringList &arguments);

    QTemporaryDir m_dir;
    bool m_valid = false;
    QString m_error;
};

} // namespace ostrel::testkit
