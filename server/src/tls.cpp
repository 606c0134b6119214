/*
 * Loads a certificate chain and a private key from PEM files and turns them into settings for a
 * TLS server. loadTlsIdentity() reads, parses and pairs the two in that order and stops at the
 * first failure, so the message describes the step that failed. Its result goes to
 * serverTlsConfiguration(), which does not test for a null identity itself.
 */
#include "tls.h"

#include <QFile>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace ostrel {

namespace {

// An unreadable file and an empty one both give empty bytes with the message set, so callers need
// to test only for emptiness.
QByteArray readFile(const QString &path, QString *error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
        return {};
    }
    // PEM files are small; anything huge is not one.
    QByteArray bytes = file.read(1024 * 1024);
    if (bytes.isEmpty())
        *error = QStringLiteral("%1 is empty.").arg(path);
    return bytes;
}

// QSslKey must be told the algorithm in advance, so each is tried until one parses. A null key
// means that none did.
QSslKey parseKey(const QByteArray &pem) {
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        QSslKey key(pem, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull())
            return key;
    }
    return {};
}

// Qt offers no way to compare a private key with a certificate, so the PEM texts are read
// again by the library that will use them.
bool keyMatchesCertificate(const QByteArray &keyPem, const QByteArray &certPem) {
    // A memory BIO reads the caller's bytes in place without copying them, so both arrays must
    // outlive it.
    const std::unique_ptr<BIO, decltype(&BIO_free)> keyBio(
        BIO_new_mem_buf(keyPem.constData(), int(keyPem.size())), &BIO_free);
    const std::unique_ptr<BIO, decltype(&BIO_free)> certBio(
        BIO_new_mem_buf(certPem.constData(), int(certPem.size())), &BIO_free);
    if (!keyBio || !certBio)
        return false;
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
    // Reads only the first certificate in the file, which is the one the key has to match; the
    // rest of the chain plays no part here.
    const std::unique_ptr<X509, decltype(&X509_free)> certificate(
        PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr), &X509_free);
    return key && certificate && X509_check_private_key(certificate.get(), key.get()) == 1;
}

} // namespace

TlsIdentity loadTlsIdentity(const QString &certFile, const QString &keyFile, QString *error) {
    const QByteArray certPem = readFile(certFile, error);
    if (certPem.isEmpty())
        return {};
    const QByteArray keyPem = readFile(keyFile, error);
    if (keyPem.isEmpty())
        return {};
    TlsIdentity identity;
    identity.chain = QSslCertificate::fromData(certPem, QSsl::Pem);
    if (identity.chain.isEmpty() || identity.chain.first().isNull()) {
        *error = QStringLiteral("%1 holds no PEM certificate.").arg(certFile);
        return {};
    }
    identity.key = parseKey(keyPem);
    if (identity.key.isNull()) {
        *error = QStringLiteral("%1 holds no unencrypted PEM private key.").arg(keyFile);
        return {};
    }
    if (!keyMatchesCertificate(keyPem, certPem)) {
        *error = QStringLiteral("The key in %1 does not belong to the certificate in %2.")
                     .arg(keyFile, certFile);
        return {};
    }
    return identity;
}

QSslConfiguration serverTlsConfiguration(const TlsIdentity &identity) {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(identity.chain);
    configuration.setPrivateKey(identity.key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    // Clients that offer nothing newer than TLS 1.1 fail the handshake.
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    return configuration;
}

} // namespace ostrel
