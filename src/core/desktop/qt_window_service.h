#pragma once

#include "core/desktop/window_service.h"

#include <QObject>
#include <QPointer>
#include <QWindow>

namespace ostrel {

// The window service on top of the QML root window. The window is created
// after the service is set up, so attach() hands it over once it exists.
class QtWindowService : public QObject, public WindowService {
    Q_OBJECT
public:
    using QObject::QObject;

    void attach(QWindow *window);

    QCoro::Task<> ensureInitialized() override;
    QCoro::Task<> setPreventClose(bool prevent) override;
    void addListener(WindowListener *listener) override;
    QCoro::Task<> show() override;
    QCoro::Task<> restore() override;
    QCoro::Task<> focus() override;
    QCoro::Task<> minimize() override;
    QCoro::Task<> destroy() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWindow> m_window;
    bool m_preventClose = false;
    bool m_destroying = false;
    std::vector<WindowListener *> m_listeners;
};

} // namespace ostrel
