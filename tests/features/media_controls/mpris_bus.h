/*
 * Gives a test its own D-Bus daemon, a client that calls an MPRIS service on it and a recorder for
 * the signals that service sends, all apart from the desktop's session bus. PrivateBus::start()
 * must succeed before connect(), because the address is read from the daemon's output. The
 * client's helpers all go through call(), which waits by turning the event loop. The recorder sees
 * only what is announced after listen() has subscribed it.
 */
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QObject>
#include <QProcess>
#include <QTest>
#include <QVariantMap>

namespace ostrel::testing {

// A private session bus (dbus-daemon with the session configuration) for one test run.
class PrivateBus {
public:
    // Covers tests that return early on a failed check. Waiting after the kill lets the process
    // end before QProcess is destroyed; a daemon that was never started is skipped.
    ~PrivateBus() {
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.kill();
            m_daemon.waitForFinished(5000);
        }
    }

    bool start() {
        // --nofork keeps the daemon as the direct child, so that m_daemon still controls it.
        // --print-address makes it write its address to standard output, where it is read below.
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--print-address"),
                        QStringLiteral("--nofork"), QStringLiteral("--nopidfile")});
        if (!m_daemon.waitForStarted(10000))
            return false;
        // Waits for a whole line, so that the address cannot be read half-written.
        if (!QTest::qWaitFor([&] { return m_daemon.canReadLine(); }, 20000))
            return false;
        address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        return !address.isEmpty();
    }

    // A new connection of its own to the bus.
    QDBusConnection connect(const QString &name) {
        // Qt keys its connections by name, so two separate peers on the bus need two different
        // names.
        return QDBusConnection::connectToBus(address, name);
    }

    QString address;

private:
    QProcess m_daemon;
};

// A client of the MPRIS object on a bus. Calls go out asynchronously and the test's
// loop turns while they are answered, because the service answers on the same thread.
class MprisClient {
public:
    MprisClient(QDBusConnection connection, QString service)
        : m_connection(std::move(connection))
        , m_service(std::move(service)) {}

    QDBusMessage call(const QString &interface, const QString &method,
                      const QVariantList &arguments = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            m_service, QStringLiteral("/org/mpris/MediaPlayer2"), interface, method);
        message.setArguments(arguments);
        // The call times out after 30 s and the loop waits 35 s, so a silent service normally
        // shows up as a D-Bus error reply before the wait itself gives up.
        QDBusPendingCall pending = m_connection.asyncCall(message, 30000);
        if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 35000))
            return QDBusMessage(); // an invalid message: no answer came
        return pending.reply();
    }
    QDBusMessage player(const QString &method, const QVariantList &arguments = {}) {
        return call(QStringLiteral("org.mpris.MediaPlayer2.Player"), method, arguments);
    }
    QVariant get(const QString &interface, const QString &name) {
        const QDBusMessage reply = call(QStringLiteral("org.freedesktop.DBus.Properties"),
                                        QStringLiteral("Get"), {interface, name});
        // An error reply or a missing one gives an invalid QVariant, which a test can tell from a
        // real value.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().constFirst().value<QDBusVariant>().variant();
    }
    QVariant playerProperty(const QString &name) {
        return get(QStringLiteral("org.mpris.MediaPlayer2.Player"), name);
    }
    // The value is wrapped in QDBusVariant because Set takes a D-Bus variant, not the bare type.
    // The reply is returned so that a test can see a refusal.
    QDBusMessage set(const QString &name, const QVariant &value) {
        return call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                    {QStringLiteral("org.mpris.MediaPlayer2.Player"), name,
                     QVariant::fromValue(QDBusVariant(value))});
    }

    QDBusConnection &connection() { return m_connection; }

private:
    QDBusConnection m_connection;
    QString m_service;
};

// What the service announces: Seeked positions and PropertiesChanged maps.
class MprisSignals : public QObject {
    Q_OBJECT
public:
    bool listen(QDBusConnection &connection) {
        // The empty service name accepts signals from any sender on the bus. The slots are matched
        // by their signature text, so their parameter types must fit the D-Bus arguments.
        return connection.connect(QString(), QStringLiteral("/org/mpris/MediaPlayer2"),
                                  QStringLiteral("org.mpris.MediaPlayer2.Player"),
                                  QStringLiteral("Seeked"), this, SLOT(onSeeked(qlonglong))) &&
               connection.connect(QString(), QStringLiteral("/org/mpris/MediaPlayer2"),
                                  QStringLiteral("org.freedesktop.DBus.Properties"),
                                  QStringLiteral("PropertiesChanged"), this,
                                  SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
    }

    QList<qlonglong> seeked;
    QList<QVariantMap> changes;

    // Whether some announcement set `name` to `value`.
    bool announced(const QString &name, const QVariant &value) const {
        // Searches everything recorded so far, so a match may be an old announcement that a later
        // one has replaced.
        for (const QVariantMap &change : changes)
            if (change.contains(name) && change.value(name) == value)
                return true;
        return false;
    }

public Q_SLOTS:
    void onSeeked(qlonglong position) { seeked << position; }
    void onPropertiesChanged(const QString &interface, const QVariantMap &changed,
                             const QStringList &) {
        // PropertiesChanged is shared by all interfaces of the object, so those of others are
        // dropped here.
        if (interface == QLatin1String("org.mpris.MediaPlayer2.Player"))
            changes << changed;
    }
};

} // namespace ostrel::testing
