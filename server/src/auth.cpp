#include "auth.h"

#include <sodium.h>

#include <mutex>

namespace ostrel::auth {

bool initialise() {
    return sodium_init() >= 0;
}

namespace {
// OWASP's recommended Argon2id floor (19 MiB, two passes): about 0.1 s here, so sign-ups
// and logs-in stay quick on a shared machine while offline guessing stays expensive. The
// encoded hash records its parameters, so raising them later keeps old hashes valid.
constexpr unsigned long long kOpsLimit = 2;
constexpr size_t kMemLimit = 19u * 1024 * 1024;
} // namespace

QByteArray hashPassword(const QByteArray &passwordUtf8) {
    char encoded[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(encoded, passwordUtf8.constData(),
                              static_cast<unsigned long long>(passwordUtf8.size()), kOpsLimit,
                              kMemLimit, crypto_pwhash_ALG_ARGON2ID13) != 0) {
        return {};
    }
    return QByteArray(encoded);
}

bool verifyPassword(const QByteArray &encodedHash, const QByteArray &passwordUtf8) {
    if (encodedHash.isEmpty() || encodedHash.size() >= crypto_pwhash_STRBYTES)
        return false;
    return crypto_pwhash_str_verify(encodedHash.constData(), passwordUtf8.constData(),
                                    static_cast<unsigned long long>(passwordUtf8.size())) == 0;
}

void burnVerification(const QByteArray &passwordUtf8) {
    static std::once_flag once;
    static QByteArray decoy;
    std::call_once(once, [] { decoy = hashPassword(QByteArrayLiteral("decoy password")); });
    verifyPassword(decoy, passwordUtf8);
}

QString newToken() {
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    const QByteArray raw(reinterpret_cast<const char *>(bytes), sizeof bytes);
    sodium_memzero(bytes, sizeof bytes);
    return QString::fromLatin1(
        raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray tokenDigest(QByteArrayView token) {
    unsigned char digest[crypto_generichash_BYTES];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char *>(token.data()),
                       static_cast<unsigned long long>(token.size()), nullptr, 0);
    return QByteArray(reinterpret_cast<const char *>(digest), sizeof digest);
}

} // namespace ostrel::auth
