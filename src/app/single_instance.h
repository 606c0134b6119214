#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace ostrel {

// One running copy per profile folder. Two copies of one profile share its device id,
// and the server would then drop one for the other every time either joins. The first
// copy holds a lock file in the folder and listens on a local socket named after it; a
// later copy finds the lock taken, asks the running one to raise its window and is told
// to exit. A copy with another profile folder runs beside it.
class SingleInstance {
public:
    explicit SingleInstance(const QString &profileFolder);
    ~SingleInstance();

    // True when this copy is the profile's only one; `raise` then runs whenever a later
    // copy of the same profile starts. False after the running copy was asked to raise.
    bool claim(std::function<void()> raise);

    // The local socket's name for a profile folder.
    static QString socketName(const QString &profileFolder);

private:
    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace ostrel
