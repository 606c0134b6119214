#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace ostrel {

// Protects short secrets (the session token) for the operating system's user, so
// that the stored form is useless to anyone else and to anyone who copies it off.
class DataProtector {
public:
    virtual ~DataProtector() = default;

    // The protected form, as text that can be stored. Throws std::runtime_error when
    // protection is unavailable; the secret must then not be stored at all.
    virtual QString protect(const QString &secret) const = 0;

    // The secret, or nullopt when `stored` cannot be unprotected: altered, written in
    // the clear, or protected for another user or with another key.
    virtual std::optional<QString> unprotect(const QString &stored) const = 0;
};

// The platform's protection for the current user: DPAPI on Windows, a key file
// elsewhere (see KeyFileProtector).
std::shared_ptr<DataProtector> userDataProtector();

#ifdef Q_OS_WIN

// The system's data protection service, bound to the signed-in Windows account.
class DpapiProtector : public DataProtector {
public:
    QString protect(const QString &secret) const override;
    std::optional<QString> unprotect(const QString &stored) const override;
};

#else

// An authenticated cipher (XSalsa20-Poly1305) with a random 32-byte key kept in a
// file that only its owner can read.
//
// The key belongs to the user, not to a profile: it lives in the user's data folder,
// apart from the preferences, so that a copied profile folder (a backup, a bug report)
// does not carry what unlocks its token, just as a DPAPI blob does not. Several
// profiles of one user, running side by side, share the key; whichever creates it
// first wins, and the others adopt it (the file appears atomically, fully written).
class KeyFileProtector : public DataProtector {
public:
    explicit KeyFileProtector(QString keyFilePath);
    ~KeyFileProtector() override;

    QString protect(const QString &secret) const override;
    std::optional<QString> unprotect(const QString &stored) const override;

    // $XDG_DATA_HOME (or ~/.local/share) + "/Ostrel/protection.key"
    static QString defaultKeyFilePath();

private:
    // The key, read (and, when `create`, made) on first use.
    const QByteArray *key(bool create) const;

    QString m_path;
    mutable QByteArray m_key;
};

#endif

} // namespace ostrel
