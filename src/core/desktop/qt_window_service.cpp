/*
 * Drives one window for the program and reports its events to listeners through an event filter.
 * Until attach() hands the window over, the calls that act on it skip it, while setPreventClose()
 * already takes effect. A close event goes to the listeners first and is swallowed unless one of
 * them calls destroy(). That works because QCoro tasks start at once and these never suspend, so
 * the flag set by destroy() is visible as soon as the listener returns.
 */
#include "core/desktop/qt_window_service.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>

namespace ostrel {

void QtWindowService::attach(QWindow *window) {
    m_window = window;
    window->installEventFilter(this);
}

QCoro::Task<> QtWindowService::ensureInitialized() {
    co_return;
}

QCoro::Task<> QtWindowService::setPreventClose(bool prevent) {
    m_preventClose = prevent;
    // Closing the last window must not end the program while closing is prevented.
    QGuiApplication::setQuitOnLastWindowClosed(!prevent);
    co_return;
}

void QtWindowService::addListener(WindowListener *listener) {
    m_listeners.push_back(listener);
}

QCoro::Task<> QtWindowService::show() {
    if (m_window)
        m_window->show();
    co_return;
}

QCoro::Task<> QtWindowService::restore() {
    // Clears the minimised bit alone, so a window that was also maximised comes back maximised.
    if (m_window && (m_window->windowStates() & Qt::WindowMinimized))
        m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
    co_return;
}

QCoro::Task<> QtWindowService::focus() {
    if (m_window) {
        m_window->raise();
        m_window->requestActivate();
    }
    co_return;
}

QCoro::Task<> QtWindowService::minimize() {
    if (m_window)
        m_window->showMinimized();
    co_return;
}

QCoro::Task<> QtWindowService::destroy() {
    // Set before close(), whose event passes through eventFilter(): otherwise the listeners would
    // be asked again and could minimise the window instead.
    m_destroying = true;
    if (m_window)
        m_window->close();
    // Needed because setPreventClose(true) stops the program from ending with its last window.
    QCoreApplication::quit();
    co_return;
}

bool QtWindowService::eventFilter(QObject *watched, QEvent *event) {
    if (watched != m_window)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Close:
        if (m_preventClose && !m_destroying) {
            for (auto *listener : m_listeners)
                listener->onWindowClose();
            // A listener may have decided to quit: then this close goes ahead.
            if (!m_destroying) {
                // Ignoring the event tells Qt that the close was refused, and returning true keeps
                // it from the window's own handler.
                event->ignore();
                return true;
            }
        }
        break;
    case QEvent::KeyPress: {
        // Quitting works with the keyboard alone, tray or not, whatever has the focus.
        // (A QShortcut on a QWindow never matches in a widgets application.)
        const auto *key = static_cast<QKeyEvent *>(event);
        // The modifiers must match exactly: Ctrl+Shift+Q does not quit.
        if (key->keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_Q)) {
            const auto listeners = m_listeners;
            for (auto *listener : listeners)
                listener->onQuitShortcut();
            return true;
        }
        break;
    }
    case QEvent::FocusIn:
        for (auto *listener : m_listeners)
            listener->onWindowEvent(QStringLiteral("focus"));
        break;
    case QEvent::FocusOut:
        for (auto *listener : m_listeners)
            listener->onWindowEvent(QStringLiteral("blur"));
        break;
    case QEvent::WindowStateChange:
        for (auto *listener : m_listeners)
            listener->onWindowEvent(QStringLiteral("state"));
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ostrel
