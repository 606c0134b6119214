#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace ostrel::auth {

bool initialise();

// Argon2id through libsodium; the encoded string carries salt and parameters. Both calls
// take tens of milliseconds on purpose, so callers run them off the event loop.
QByteArray hashPassword(const QByteArray &passwordUtf8);
bool verifyPassword(const QByteArray &encodedHash, const QByteArray &passwordUtf8);
// Spends the same effort as a real verification, so unknown e-mails answer no faster.
void burnVerification(const QByteArray &passwordUtf8);

// 256 random bits, URL-safe text.
QString newToken();
// Tokens are stored only as this digest, so a copy of the database grants no sessions.
QByteArray tokenDigest(QByteArrayView token);

} // namespace ostrel::auth
