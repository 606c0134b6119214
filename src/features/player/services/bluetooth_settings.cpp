/*
 * Opens the desktop's Bluetooth settings and tells a QML element whether that worked. open()
 * starts a detached coroutine, which calls openBluetoothSettings() with the launcher read from the
 * state container. On Windows the launcher hands the URI to Qt; elsewhere it maps the Bluetooth
 * URI to a program picked from a fixed table. A standard exception from the launcher becomes false
 * on the way back, so the element leaves its running state on that path too.
 */
#include "features/player/services/bluetooth_settings.h"

#include "core/state/detached_task.h"
#include "core/state/state_container.h"

#include <QDebug>
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <exception>

namespace ostrel {

const QList<BluetoothSettingsProgram> &linuxBluetoothSettingsPrograms() {
    // The order is the ranking, since both passes of the picker stop at the first match. The two
    // KDE entries share a desktop entry and differ only in the program name. The last entry lists
    // no desktops, so only the fallback pass can choose it.
    static const QList<BluetoothSettingsProgram> programs{
        {QStringLiteral("gnome-bluetooth-panel.desktop"),
         QStringLiteral("gnome-control-center"),
         {QStringLiteral("bluetooth")},
         {QStringLiteral("GNOME"), QStringLiteral("Unity"), QStringLiteral("Budgie")}},
        {QStringLiteral("kcm_bluetooth.desktop"),
         QStringLiteral("systemsettings"),
         {QStringLiteral("kcm_bluetooth")},
         {QStringLiteral("KDE")}},
        {QStringLiteral("kcm_bluetooth.desktop"),
         QStringLiteral("systemsettings5"),
         {QStringLiteral("kcm_bluetooth")},
         {QStringLiteral("KDE")}},
        {QStringLiteral("blueman-manager.desktop"), QStringLiteral("blueman-manager"), {}, {}},
    };
    return programs;
}

std::optional<BluetoothSettingsProgram>
pickBluetoothSettings(const QString &currentDesktop,
                      const std::function<bool(const BluetoothSettingsProgram &)> &isInstalled) {
    // The variable holds words separated by colons: "ubuntu:GNOME" gives two, and the second
    // matches the first table entry. An empty value gives no words, which leaves the choice to the
    // second pass.
    const QStringList running = currentDesktop.split(u':', Qt::SkipEmptyParts);
    const auto &programs = linuxBluetoothSettingsPrograms();
    for (const BluetoothSettingsProgram &program : programs) {
        const bool ofThisDesktop =
            std::any_of(running.cbegin(), running.cend(), [&program](const QString &desktop) {
                return program.desktops.contains(desktop, Qt::CaseInsensitive);
            });
        if (ofThisDesktop && isInstalled(program))
            return program;
    }
    for (const BluetoothSettingsProgram &program : programs)
        if (isInstalled(program))
            return program;
    return std::nullopt;
}

namespace {

// Installed: the desktop declares the settings page and its program is on the path.
bool isInstalledHere(const BluetoothSettingsProgram &program) {
    // The executable check is what tells the two KDE entries apart, as their desktop entry is the
    // same.
    return !QStandardPaths::locate(QStandardPaths::ApplicationsLocation, program.desktopEntry)
                .isEmpty() &&
           !QStandardPaths::findExecutable(program.program).isEmpty();
}

} // namespace

QCoro::Task<bool> SystemUriLauncher::launchUri(QString uri) {
#ifdef Q_OS_WIN
    co_return QDesktopServices::openUrl(QUrl(uri));
#else
    if (uri != QLatin1String(kBluetoothSettingsUri))
        co_return QDesktopServices::openUrl(QUrl(uri));
    const auto program =
        pickBluetoothSettings(qEnvironmentVariable("XDG_CURRENT_DESKTOP"), isInstalledHere);
    if (!program)
        co_return false;
    // True means that the process started, not that its settings page appeared.
    co_return QProcess::startDetached(program->program, program->arguments);
#endif
}

QCoro::Task<bool> openBluetoothSettings(std::shared_ptr<UriLauncher> launcher) {
    try {
        co_return co_await launcher->launchUri(QString::fromLatin1(kBluetoothSettingsUri));
    } catch (const std::exception &error) {
        qDebug().noquote() << QStringLiteral("Could not open Bluetooth settings: ") +
                                  QString::fromUtf8(error.what());
    }
    co_return false;
}

void BluetoothSettingsAction::open() {
    StateContainer *container = StateContainer::fromObject(this);
    // A second call while one is running is dropped, so one element never has two requests open.
    if (!container || m_running)
        return;
    startDetached(run(this, container->read<UriLauncherProvider>()), "Opening Bluetooth settings");
}

QCoro::Task<> BluetoothSettingsAction::run(QPointer<BluetoothSettingsAction> self,
                                           std::shared_ptr<UriLauncher> launcher) {
    // A QCoro task runs at once up to its first suspension, so this happens inside open(), while
    // the element still exists.
    self->m_running = true;
    Q_EMIT self->runningChanged();
    const bool opened = co_await openBluetoothSettings(std::move(launcher));
    // The element may have been destroyed during the wait; the QPointer is then null and nobody is
    // left to tell.
    if (!self)
        co_return;
    // Cleared before failed() is emitted, so a handler of that signal can call open() again.
    self->m_running = false;
    Q_EMIT self->runningChanged();
    if (!opened)
        Q_EMIT self->failed(QStringLiteral("Could not open Bluetooth settings"));
}

} // namespace ostrel
