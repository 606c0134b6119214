#pragma once

#include "core/state/state_holder.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace ostrel {

// The Windows settings page for Bluetooth devices.
inline constexpr auto kBluetoothSettingsUri = "ms-settings:bluetooth";

// Opens a URI in the platform's default way. True when the platform reports success;
// it may also throw when the platform raises an error.
class UriLauncher {
public:
    virtual ~UriLauncher() = default;
    virtual QCoro::Task<bool> launchUri(QString uri) = 0;
};

// A desktop's own Bluetooth settings program on Linux: its desktop entry, the program
// and its arguments, and the desktops (XDG_CURRENT_DESKTOP words) it belongs to.
struct BluetoothSettingsProgram {
    QString desktopEntry;
    QString program;
    QStringList arguments;
    QStringList desktops;
};

// The Bluetooth settings programs the Linux launcher knows, in order of preference.
const QList<BluetoothSettingsProgram> &linuxBluetoothSettingsPrograms();

// The program to open for the Bluetooth settings on Linux: the installed one that
// belongs to the running desktop, else the first installed one, else none.
std::optional<BluetoothSettingsProgram>
pickBluetoothSettings(const QString &currentDesktop,
                      const std::function<bool(const BluetoothSettingsProgram &)> &isInstalled);

// The system's launcher. Windows opens the URI itself; elsewhere "ms-settings:bluetooth"
// stands for the desktop's own Bluetooth settings, and false is the answer without one.
class SystemUriLauncher : public UriLauncher {
public:
    QCoro::Task<bool> launchUri(QString uri) override;
};

// Provides the URI launcher; tests override it to force an outcome.
class UriLauncherProvider : public StateHolder<std::shared_ptr<UriLauncher>> {
public:
    static constexpr auto kName = "uriLauncherProvider";
    static constexpr bool kKeepAlive = true;

protected:
    State build() override { return std::make_shared<SystemUriLauncher>(); }
};

// Asks the launcher to open the Bluetooth settings; false when it could not, and a
// debug line when it raised an error.
QCoro::Task<bool> openBluetoothSettings(std::shared_ptr<UriLauncher> launcher);

// The sound sheet's "Connect a Bluetooth device": opens the settings and, while the
// sheet that asked is still shown, reports a failure through the snackbar.
class BluetoothSettingsAction : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
public:
    using QObject::QObject;
    bool running() const { return m_running; }
    Q_INVOKABLE void open();

Q_SIGNALS:
    void runningChanged();
    // The snackbar text, shown only while this element (and its sheet) exists.
    void failed(const QString &message);

private:
    static QCoro::Task<> run(QPointer<BluetoothSettingsAction> self,
                             std::shared_ptr<UriLauncher> launcher);
    bool m_running = false;
};

} // namespace ostrel
