/*
 * Turns a short secret into text that can be stored, and back, with an implementation chosen at
 * compile time for the platform. Both encrypt the UTF-8 bytes and write them as base64 behind a
 * prefix that names the scheme; unprotect() checks the prefix, decodes and decrypts. Failure to
 * protect throws, while text that cannot be unprotected gives nullopt. Outside Windows the key
 * comes from a file, which the first protect() creates if there is no usable one.
 */
#include "core/security/data_protection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <stdexcept>

#ifdef Q_OS_WIN
#include <dpapi.h>
#include <windows.h>
#else
#include <sodium.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ostrel {

namespace {

// Decodes strictly instead of skipping bad characters. Malformed text gives an empty array, which
// both callers reject as too short to be a protected value.
QByteArray decodeBase64(const QByteArray &text) {
    const auto decoded =
        QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

} // namespace

#ifdef Q_OS_WIN

namespace {

constexpr char kPrefix[] = "dpapi.";
// Ties the blob to this program's use of it; another program of the same user must
// know it as well to unprotect the token.
constexpr char kEntropy[] = "Ostrel Music session token";

// Points into the array without copying, so the array must outlive the blob; that is why callers
// keep their bytes in named variables. The cast is needed because DATA_BLOB has no const form.
DATA_BLOB blobOf(const QByteArray &bytes) {
    return DATA_BLOB{DWORD(bytes.size()),
                     reinterpret_cast<BYTE *>(const_cast<char *>(bytes.constData()))};
}

} // namespace

QString DpapiProtector::protect(const QString &secret) const {
    const QByteArray plain = secret.toUtf8();
    const QByteArray entropyBytes(kEntropy);
    DATA_BLOB in = blobOf(plain);
    DATA_BLOB entropy = blobOf(entropyBytes);
    DATA_BLOB out{};
    if (!CryptProtectData(&in, L"Ostrel Music", &entropy, nullptr, nullptr,
                          CRYPTPROTECT_UI_FORBIDDEN, &out))
        throw std::runtime_error("The system's data protection is unavailable");
    const QByteArray blob(reinterpret_cast<const char *>(out.pbData), int(out.cbData));
    LocalFree(out.pbData);
    return QString::fromLatin1(kPrefix + blob.toBase64());
}

std::optional<QString> DpapiProtector::unprotect(const QString &stored) const {
    if (!stored.startsWith(QLatin1String(kPrefix)))
        return std::nullopt;
    // sizeof counts the terminating null, so for "dpapi." it is 7 and the text after the prefix
    // starts at 6.
    const QByteArray blob = decodeBase64(stored.mid(int(sizeof kPrefix) - 1).toLatin1());
    if (blob.isEmpty())
        return std::nullopt;
    const QByteArray entropyBytes(kEntropy);
    DATA_BLOB in = blobOf(blob);
    DATA_BLOB entropy = blobOf(entropyBytes);
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out))
        return std::nullopt;
    const QByteArray plain(reinterpret_cast<const char *>(out.pbData), int(out.cbData));
    // The system allocated this buffer, so it is wiped before it is freed; SecureZeroMemory is not
    // optimised away as a plain clear could be.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return QString::fromUtf8(plain);
}

std::shared_ptr<DataProtector> userDataProtector() {
    return std::make_shared<DpapiProtector>();
}

#else

namespace {

constexpr char kPrefix[] = "sb1.";

QByteArray readKeyFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    // Asks for one byte more than a key has, so a file that is too long yields 33 bytes and fails
    // the size check, as a short one does.
    const QByteArray key = file.read(crypto_secretbox_KEYBYTES + 1);
    return key.size() == int(crypto_secretbox_KEYBYTES) ? key : QByteArray();
}

// Writes a new random key to a private temporary file and links it into place, which
// fails when another instance got there first; the key on disk is then the one to use.
// A key file that exists but is damaged is replaced (what it protected is lost anyway).
QByteArray createKeyFile(const QString &path) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw std::runtime_error("The key folder cannot be created");
    ::chmod(QFile::encodeName(folder).constData(), S_IRWXU);

    QByteArray key(crypto_secretbox_KEYBYTES, '\0');
    crypto_secretbox_keygen(reinterpret_cast<unsigned char *>(key.data()));

    // Placed beside the target because link() and rename() work within one file system. mkstemp()
    // writes the real name over the X's in this array, which the later calls use.
    QByteArray temporary = QFile::encodeName(path + QStringLiteral(".XXXXXX"));
    const int fd = ::mkstemp(temporary.data()); // created with mode 0600
    if (fd < 0)
        throw std::runtime_error("The key file cannot be created");
    const bool written =
        ::write(fd, key.constData(), size_t(key.size())) == key.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        ::unlink(temporary.constData());
        throw std::runtime_error("The key file cannot be written");
    }

    const QByteArray target = QFile::encodeName(path);
    if (::link(temporary.constData(), target.constData()) == 0) {
        ::unlink(temporary.constData());
        return key;
    }
    // Saved at once, since later calls may overwrite errno.
    const int linkError = errno;
    if (linkError == EEXIST) {
        const QByteArray existing = readKeyFile(path);
        if (!existing.isEmpty()) {
            ::unlink(temporary.constData());
            return existing;
        }
        if (::rename(temporary.constData(), target.constData()) == 0)
            return key;
    }
    ::unlink(temporary.constData());
    // Reached when link() failed for a reason other than an existing file, or when a damaged key
    // file could not be replaced.
    throw std::runtime_error("The key file cannot be put in place");
}

} // namespace

KeyFileProtector::KeyFileProtector(QString keyFilePath)
    : m_path(std::move(keyFilePath)) {
    // Must run before other libsodium calls. It returns 1 when the library is already initialised,
    // so just a negative result is an error.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot be initialised");
}

KeyFileProtector::~KeyFileProtector() {
    if (!m_key.isEmpty())
        sodium_memzero(m_key.data(), size_t(m_key.size()));
}

QString KeyFileProtector::defaultKeyFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Ostrel/protection.key");
}

// Reads the file until a key is found, then keeps it in memory. With create set, the result is
// never null: createKeyFile() returns a key or throws, which protect() relies on.
const QByteArray *KeyFileProtector::key(bool create) const {
    if (m_key.isEmpty())
        m_key = readKeyFile(m_path);
    if (m_key.isEmpty() && create)
        m_key = createKeyFile(m_path);
    return m_key.isEmpty() ? nullptr : &m_key;
}

QString KeyFileProtector::protect(const QString &secret) const {
    const QByteArray *k = key(true);
    const QByteArray plain = secret.toUtf8();
    // Laid out as nonce (24 bytes), authentication tag (16), ciphertext. A 10-byte secret gives 50
    // bytes, or 68 characters of base64 after the prefix.
    QByteArray sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto *nonce = reinterpret_cast<unsigned char *>(sealed.data());
    // The nonce must be new for each message under the same key, so protecting one secret twice
    // gives different text. It is not secret and is stored in front.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char *>(plain.constData()),
                          static_cast<unsigned long long>(plain.size()), nonce,
                          reinterpret_cast<const unsigned char *>(k->constData()));
    return QString::fromLatin1(kPrefix + sealed.toBase64());
}

std::optional<QString> KeyFileProtector::unprotect(const QString &stored) const {
    if (!stored.startsWith(QLatin1String(kPrefix)))
        return std::nullopt;
    const QByteArray sealed = decodeBase64(stored.mid(int(sizeof kPrefix) - 1).toLatin1());
    const qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    // Keeps the subtraction below from going negative. Exactly 40 bytes is accepted: that is an
    // empty secret.
    if (sealed.size() < overhead)
        return std::nullopt;
    const QByteArray *k = key(false);
    if (!k)
        return std::nullopt;
    const auto *nonce = reinterpret_cast<const unsigned char *>(sealed.constData());
    QByteArray plain(sealed.size() - overhead, '\0');
    // Checks the tag before decrypting, so altered text or a different key ends here. The length
    // passed includes the tag: for 50 bytes in all it is 26.
    if (crypto_secretbox_open_easy(
            reinterpret_cast<unsigned char *>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
            static_cast<unsigned long long>(sealed.size() - crypto_secretbox_NONCEBYTES), nonce,
            reinterpret_cast<const unsigned char *>(k->constData())) != 0)
        return std::nullopt;
    return QString::fromUtf8(plain);
}

std::shared_ptr<DataProtector> userDataProtector() {
    return std::make_shared<KeyFileProtector>(KeyFileProtector::defaultKeyFilePath());
}

#endif

} // namespace ostrel
