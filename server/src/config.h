#pragma once

#include "tls.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>

namespace ostrel {

struct ServerConfig {
    QHostAddress listenAddress{QHostAddress::LocalHost};
    quint16 port = 8642;
    QString dataDir;
    bool demo = false;
    int demoSongs = 48;
    int demoMaxSeconds = 0; // 0: no cap
    qint64 maxSongBytes = 50LL * 1024 * 1024;
    qint64 maxThumbnailBytes = 10LL * 1024 * 1024;
    qint64 tokenLifetimeSeconds = 30LL * 86400;
    qint64 maxMessageBytes = 1024 * 1024;
    bool logRequests = false;
    int maxDevices = 20; // per account on the device channel
    QString publicName;  // a host name clients use besides IP addresses
    TlsIdentity tls;     // null: plain HTTP
    // Plain HTTP beyond loopback was asked for knowingly.
    bool allowInsecure = false;

    // The whole multipart body may carry both files plus the text fields and framing.
    qint64 maxUploadBodyBytes() const { return maxSongBytes + maxThumbnailBytes + 64 * 1024; }
};

struct CommandLineOutcome {
    enum Kind { Run, ShowText, Error } kind = Run;
    QString text;
};

CommandLineOutcome parseCommandLine(const QStringList &arguments, ServerConfig &config);

QString defaultDataDir();
// Readable size for messages: "50 MB", "512 KB", "100 bytes".
QString formatSize(qint64 bytes);

} // namespace ostrel
