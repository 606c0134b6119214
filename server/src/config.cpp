/*
 * Turns the command line into a filled ServerConfig, or into a text to print together with a kind
 * that says whether that text is an error. parseCommandLine declares the options with their
 * defaults as strings, answers help and version first, then converts and range-checks the values
 * in turn and stops at the first bad one. It writes into the caller's config as it goes, so that
 * config is complete only when the outcome is Run. The check that weighs address, TLS and the
 * insecure flag together comes last because it needs all three.
 */
#include "config.h"

#include "validation.h"

#include <QCommandLineParser>
#include <QStandardPaths>

namespace ostrel {

// Used for both the help text and the fallback when --data is missing, so the two agree. It only
// builds the path and creates no folder.
QString defaultDataDir() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return base + QStringLiteral("/ostrel-server");
}

// A larger unit is used only when the size divides evenly, so the text is never rounded: 1572864
// bytes is one and a half MB and prints as "1536 KB", while 1025 prints as "1025 bytes".
QString formatSize(qint64 bytes) {
    constexpr qint64 mb = 1024 * 1024;
    // The lower bound matters for zero, which divides evenly by everything and would otherwise
    // read "0 MB" instead of "0 bytes".
    if (bytes >= mb && bytes % mb == 0)
        return QStringLiteral("%1 MB").arg(bytes / mb);
    if (bytes >= 1024 && bytes % 1024 == 0)
        return QStringLiteral("%1 KB").arg(bytes / 1024);
    return QStringLiteral("%1 bytes").arg(bytes);
}

// The first argument must be the program name, because QCommandLineParser skips it.
CommandLineOutcome parseCommandLine(const QStringList &arguments, ServerConfig &config) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Local server of Ostrel Music: accounts, the song catalogue, media files and the\n"
        "device channel, on one HTTP (or, with --tls-cert, HTTPS) port. REST under /auth\n"
        "and /song, media under /media,\n"
        "the WebSocket device channel at /devices/remote."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version(QStringLiteral("version"),
                                     QStringLiteral("Show the version and exit."));
    // The default is text that takes the same path as a typed value, so the conversion below needs
    // no separate case for an option left out.
    const QCommandLineOption listen(QStringLiteral("listen"),
                                    QStringLiteral("Address to listen on (default 127.0.0.1)."),
                                    QStringLiteral("ADDRESS"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("TCP port (default 8642); 0 picks a free port."),
                                  QStringLiteral("N"), QStringLiteral("8642"));
    // No default value is registered here. The fallback is chosen with isSet below, so an
    // explicitly empty --data can be told apart from a missing one.
    const QCommandLineOption data(
        QStringLiteral("data"),
        QStringLiteral("Data folder for the database and media files (default %1).")
            .arg(defaultDataDir()),
        QStringLiteral("DIR"));
    const QCommandLineOption demo(
        QStringLiteral("demo"),
        QStringLiteral("Seed the demo catalogue when the data folder is empty at start."));
    const QCommandLineOption demoSongs(
        QStringLiteral("demo-songs"),
        QStringLiteral("Number of demo songs to seed (default 48, 1 to 500)."), QStringLiteral("N"),
        QStringLiteral("48"));
    const QCommandLineOption demoMaxSeconds(
        QStringLiteral("demo-max-seconds"),
        QStringLiteral(
            "Cap the length of each demo song, for quick test setups (default: no cap)."),
        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption maxSong(
        QStringLiteral("max-song-size"),
        QStringLiteral("Largest accepted audio upload, e.g. 50M, 800K (default 50M)."),
        QStringLiteral("SIZE"), QStringLiteral("50M"));
    const QCommandLineOption maxThumbnail(
        QStringLiteral("max-thumbnail-size"),
        QStringLiteral("Largest accepted thumbnail upload (default 10M)."), QStringLiteral("SIZE"),
        QStringLiteral("10M"));
    const QCommandLineOption tokenLifetime(
        QStringLiteral("token-lifetime"),
        QStringLiteral("How long a login token stays valid: 30d, 12h, 45m or 90s; a plain "
                       "number counts days (default 30d)."),
        QStringLiteral("DURATION"), QStringLiteral("30d"));
    const QCommandLineOption maxMessage(
        QStringLiteral("max-message-size"),
        QStringLiteral("Largest device channel message; larger ones close that connection "
                       "(default 1M)."),
        QStringLiteral("SIZE"), QStringLiteral("1M"));
    const QCommandLineOption logRequests(
        QStringLiteral("log-requests"),
        QStringLiteral("Log one line per request to stderr (method, path, status, time)."));
    const QCommandLineOption maxDevices(
        QStringLiteral("max-devices"),
        QStringLiteral("Most devices one account may connect to the device channel at once "
                       "(default 20)."),
        QStringLiteral("N"), QStringLiteral("20"));
    const QCommandLineOption publicName(
        QStringLiteral("public-name"),
        QStringLiteral("Host name clients use to reach a server that listens beyond loopback; "
                       "requests naming any other host are refused."),
        QStringLiteral("NAME"));
    const QCommandLineOption tlsCert(
        QStringLiteral("tls-cert"),
        QStringLiteral("PEM certificate (chain) to serve HTTPS and wss on the port; needs "
                       "--tls-key."),
        QStringLiteral("FILE"));
    const QCommandLineOption tlsKey(
        QStringLiteral("tls-key"),
        QStringLiteral("PEM private key of the --tls-cert certificate, unencrypted."),
        QStringLiteral("FILE"));
    const QCommandLineOption allowInsecure(
        QStringLiteral("allow-insecure"),
        QStringLiteral("Listen beyond loopback without TLS: passwords and tokens then cross the "
                       "network in the clear."));
    parser.addOptions({help, version, listen, port, data, demo, demoSongs, demoMaxSeconds, maxSong,
                       maxThumbnail, tokenLifetime, maxMessage, logRequests, maxDevices, publicName,
                       tlsCert, tlsKey, allowInsecure});

    // parse() reports problems through its return value, whereas process() would print and end the
    // program itself, leaving the caller no outcome to handle.
    if (!parser.parse(arguments))
        return {CommandLineOutcome::Error, parser.errorText()};
    // Help and version are answered before any value is checked, so "--help --port x" still prints
    // the help.
    if (parser.isSet(help))
        return {CommandLineOutcome::ShowText, parser.helpText()};
    if (parser.isSet(version))
        return {CommandLineOutcome::ShowText,
                QStringLiteral("ostrel-server %1\n").arg(QStringLiteral(OSTREL_SERVER_VERSION))};
    // Flags take no value, so in "--demo 12" the 12 is left over as a positional argument and is
    // refused here instead of being ignored.
    if (!parser.positionalArguments().isEmpty())
        return {
            CommandLineOutcome::Error,
            QStringLiteral("Unexpected argument: %1").arg(parser.positionalArguments().first())};

    auto error = [](const QString &text) {
        return CommandLineOutcome{CommandLineOutcome::Error, text};
    };

    const QString address = parser.value(listen);
    // setAddress reads numeric addresses and looks up no names, so this one name is mapped by
    // hand, to the IPv4 loopback address.
    if (address == QLatin1String("localhost"))
        config.listenAddress = QHostAddress(QHostAddress::LocalHost);
    else if (!config.listenAddress.setAddress(address))
        return error(QStringLiteral("--listen needs an IP address, not \"%1\".").arg(address));

    bool ok = false;
    const uint portValue = parser.value(port).toUInt(&ok);
    // toUInt accepts far more than a port can hold: 70000 converts without trouble, and the cast
    // to quint16 below would turn it into 4464.
    if (!ok || portValue > 65535)
        return error(QStringLiteral("--port needs a number from 0 to 65535."));
    config.port = quint16(portValue);

    config.dataDir = parser.isSet(data) ? parser.value(data) : defaultDataDir();
    // Only an explicitly empty value gets caught here, since the default path ends in a fixed
    // folder name.
    if (config.dataDir.isEmpty())
        return error(QStringLiteral("--data needs a folder."));

    config.demo = parser.isSet(demo);
    // The count is checked even without --demo, so a bad number is refused whether or not it would
    // be used.
    config.demoSongs = parser.value(demoSongs).toInt(&ok);
    if (!ok || config.demoSongs < 1 || config.demoSongs > 500)
        return error(QStringLiteral("--demo-songs needs a number from 1 to 500."));
    config.demoMaxSeconds = parser.value(demoMaxSeconds).toInt(&ok);
    if (!ok || config.demoMaxSeconds < 0)
        return error(QStringLiteral("--demo-max-seconds needs a number of seconds."));

    // Converts one size option and writes `out` only on success. The ceiling of 4294967296 bytes
    // is inclusive, and it keeps the sum in maxUploadBodyBytes far below the 64-bit limit.
    auto size = [&](const QCommandLineOption &option, qint64 &out) -> bool {
        const auto bytes = parseByteSize(parser.value(option));
        if (!bytes || *bytes <= 0 || *bytes > 4LL * 1024 * 1024 * 1024)
            return false;
        out = *bytes;
        return true;
    };
    if (!size(maxSong, config.maxSongBytes))
        return error(QStringLiteral("--max-song-size needs a size such as 50M (at most 4G)."));
    if (!size(maxThumbnail, config.maxThumbnailBytes))
        return error(QStringLiteral("--max-thumbnail-size needs a size such as 10M (at most 4G)."));
    if (!size(maxMessage, config.maxMessageBytes))
        return error(QStringLiteral("--max-message-size needs a size such as 1M."));

    const auto lifetime = parseDurationSeconds(parser.value(tokenLifetime));
    // The longest lifetime is 3650 days, or 315360000 seconds, and that value itself still passes.
    if (!lifetime || *lifetime <= 0 || *lifetime > 3650LL * 86400)
        return error(QStringLiteral("--token-lifetime needs a duration such as 30d, 12h or 90s."));
    config.tokenLifetimeSeconds = *lifetime;

    config.logRequests = parser.isSet(logRequests);
    config.maxDevices = parser.value(maxDevices).toInt(&ok);
    if (!ok || config.maxDevices < 1 || config.maxDevices > 1000)
        return error(QStringLiteral("--max-devices needs a number from 1 to 1000."));
    // Stored trimmed and in lower case, so the config holds one spelling of the name however it
    // was typed.
    config.publicName = parser.value(publicName).trimmed().toLower();
    if (parser.isSet(publicName) &&
        (config.publicName.isEmpty() || config.publicName.contains(u':') ||
         config.publicName.contains(u'/')))
        return error(QStringLiteral("--public-name needs a host name such as music.home.arpa."));

    // The two flags differ exactly when one option was given without the other.
    if (parser.isSet(tlsCert) != parser.isSet(tlsKey))
        return error(QStringLiteral("--tls-cert and --tls-key go together: give both or neither."));
    if (parser.isSet(tlsCert)) {
        QString tlsError;
        config.tls = loadTlsIdentity(parser.value(tlsCert), parser.value(tlsKey), &tlsError);
        // A null identity also stands for plain HTTP in the config, so a failed load has to end
        // here. Carrying on would make it look as if TLS had never been asked for.
        if (config.tls.isNull())
            return error(tlsError);
    }
    config.allowInsecure = parser.isSet(allowInsecure);
    if (!config.listenAddress.isLoopback() && config.tls.isNull() && !config.allowInsecure)
        return error(
            QStringLiteral("Refusing to listen on %1 without TLS: passwords and tokens would "
                           "cross the network in the clear. Give --tls-cert and --tls-key, or "
                           "--allow-insecure to accept that.")
                .arg(config.listenAddress.toString()));
    // An empty outcome has kind Run, which tells the caller that every check passed and config is
    // complete.
    return {};
}

} // namespace ostrel
