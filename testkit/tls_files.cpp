/*
 * Makes a test certificate authority and a server certificate by running the openssl command in a
 * temporary folder. The constructor does all the work and leaves the outcome in m_valid and
 * m_error, so callers check isValid() first. The accessors point into that folder, so the object
 * must outlive any use of the files.
 */
#include "testkit/tls_files.h"

#include <QFile>
#include <QProcess>

namespace ostrel::testkit {

TlsFiles::TlsFiles() {
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    QFile extensions(m_dir.filePath(QStringLiteral("server.ext")));
    if (!extensions.open(QIODevice::WriteOnly) ||
        extensions.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                         "basicConstraints=CA:FALSE\n"
                         "extendedKeyUsage=serverAuth\n") < 0) {
        m_error = QStringLiteral("cannot write the certificate extensions");
        return;
    }
    // Closing flushes the text to disk before the third openssl run reads it by name.
    extensions.close();
    // The order matters: the last command signs server.csr with ca.pem and ca.key, which the first
    // two produce. The chain stops at the first failure, so m_error names that command.
    m_valid =
        openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                 "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj",
                 "/CN=Ostrel test authority"}) &&
        openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                 "server.key", "-out", "server.csr", "-subj", "/CN=localhost"}) &&
        openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                 "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext"});
}

bool TlsFiles::openssl(const QStringList &arguments) {
    QProcess process;
    process.setWorkingDirectory(m_dir.path());
    process.start(QStringLiteral("openssl"), arguments);
    // waitForFinished() also returns false when openssl cannot be started; errorString() then
    // carries the reason.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        m_error =
            QStringLiteral("openssl %1 failed: %2")
                .arg(arguments.first(), QString::fromLocal8Bit(process.readAllStandardError()) +
                                            process.errorString());
        return false;
    }
    return true;
}

QList<QSslCertificate> TlsFiles::authority() const {
    return QSslCertificate::fromPath(m_dir.filePath(QStringLiteral("ca.pem")));
}

QStringList TlsFiles::serverArguments() const {
    return {QStringLiteral("--tls-cert"), certificateFile(), QStringLiteral("--tls-key"),
            keyFile()};
}

} // namespace ostrel::testkit
