#pragma once

#include <QObject>

class QSocketNotifier;

namespace ostrel {

// A request from outside to end the program (SIGTERM from a session manager, `kill`,
// a service manager; on Windows a console close, log-off or shutdown event), turned into
// a signal on the UI thread, so that the program can quit its event loop and save on the
// way out instead of being cut off. One instance per process.
class TerminationRequest : public QObject {
    Q_OBJECT
public:
    explicit TerminationRequest(QObject *parent = nullptr);
    ~TerminationRequest() override;

    // False when the platform hook could not be set up (the default reaction stays).
    bool isActive() const { return m_active; }

Q_SIGNALS:
    void requested();

private:
    bool m_active = false;
#ifndef Q_OS_WIN
    QSocketNotifier *m_notifier = nullptr;
#endif
};

} // namespace ostrel
