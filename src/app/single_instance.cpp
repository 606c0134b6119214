/*
 * Lets the first process of a profile folder win a lock file and listen on a local socket, to
 * which later processes send a short request to raise the window. Both sides derive the socket's
 * name from the folder's absolute path, so they need no other meeting point. The lock and the
 * server belong to the object, so it has to live as long as the claim should hold.
 */
#include "app/single_instance.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QLocalSocket>
#include <QThread>

namespace ostrel {

namespace {

constexpr QByteArrayView kRaise = "raise\n";

} // namespace

SingleInstance::SingleInstance(const QString &profileFolder)
    : m_folder(QDir(profileFolder).absolutePath()) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketName(const QString &profileFolder) {
    const QByteArray hash = QCryptographicHash::hash(QDir(profileFolder).absolutePath().toUtf8(),
                                                     QCryptographicHash::Sha256);
    // The name is 31 characters long whatever the path's length: the 7 of the prefix and 24 hex
    // digits of the hash.
    return QStringLiteral("ostrel-") + QString::fromLatin1(hash.toHex().left(24));
}

bool SingleInstance::claim(std::function<void()> raise) {
    QDir().mkpath(m_folder);
    const QString name = socketName(m_folder);
    m_lock = std::make_unique<QLockFile>(m_folder + QStringLiteral("/instance.lock"));
    // The lock of a copy that crashed is stale at once: its process is gone.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        m_lock.reset();
        // The running copy may still be starting; it listens soon after taking the lock.
        for (int attempt = 0; attempt < 20; ++attempt) {
            QLocalSocket socket;
            socket.connectToServer(name);
            if (socket.waitForConnected(250)) {
                socket.write(kRaise.data(), kRaise.size());
                // Blocks until the bytes are written or a second has passed, so no event loop is
                // needed before the socket goes out of scope.
                socket.waitForBytesWritten(1000);
                socket.disconnectFromServer();
                return false;
            }
            // With 20 rounds of this pause and up to 250 ms of waiting each, giving up takes from
            // about 2 to 7 seconds.
            QThread::msleep(100);
        }
        qDebug().noquote()
            << QStringLiteral("Another copy holds %1 and does not answer").arg(m_folder);
        return false;
    }
    // A socket left behind by a copy that crashed would block listening.
    QLocalServer::removeServer(name);
    m_server = std::make_unique<QLocalServer>();
    // Takes effect only if set before listening; it limits connections to the user running this
    // copy.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(m_server.get(), &QLocalServer::newConnection, m_server.get(),
                     [server = m_server.get(), raise = std::move(raise)] {
                         // One signal can stand for several waiting connections, so all of them
                         // are taken.
                         while (QLocalSocket *socket = server->nextPendingConnection()) {
                             QObject::connect(socket, &QLocalSocket::disconnected, socket,
                                              &QObject::deleteLater);
                             QObject::connect(socket, &QLocalSocket::readyRead, socket,
                                              [socket, raise] {
                                                  if (socket->readAll().contains("raise") && raise)
                                                      raise();
                                              });
                         }
                     });
    // The lock alone decides the claim. If listening fails this copy still runs, and later ones
    // exit without being able to raise it.
    if (!m_server->listen(name))
        qDebug().noquote() << QStringLiteral("Could not listen for later copies: ") +
                                  m_server->errorString();
    return true;
}

} // namespace ostrel
