/*
 * Hands QML one facade per container and answers its calls from the holders in that container. The
 * facade is a direct child of the container, so later lookups find it there, and the container
 * must be attached to the engine before QML first uses the singleton.
 */
#include "app/app_facade.h"

#include "core/state/detached_task.h"
#include "core/state/state_container.h"
#include "features/auth/viewmodel/current_user_notifier.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace ostrel {

AppFacade::AppFacade(StateContainer *container)
    : QObject(container)
    , m_container(container) {}

AppFacade *AppFacade::of(StateContainer &container) {
    if (auto *existing = container.findChild<AppFacade *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new AppFacade(&container);
}

AppFacade *AppFacade::create(QQmlEngine *engine, QJSEngine *) {
    StateContainer *container = StateContainer::fromEngine(engine);
    Q_ASSERT_X(container, "App", "attach a StateContainer to the engine before loading QML");
    AppFacade *facade = of(*container);
    // The container is the parent and deletes the facade, so the engine's garbage collector must
    // leave it alone.
    QJSEngine::setObjectOwnership(facade, QJSEngine::CppOwnership);
    return facade;
}

SnackbarPresenter *AppFacade::snackbar() const {
    SnackbarPresenter *presenter = m_container->read<SnackbarProvider>().get();
    QJSEngine::setObjectOwnership(presenter, QJSEngine::CppOwnership);
    return presenter;
}

AppRouter *AppFacade::router() const {
    return m_container->read<AppRouterProvider>().get();
}

void AppFacade::logout() {
    startDetached(m_container->holder<CurrentUserNotifier>()->logout(), "Logging out");
}

} // namespace ostrel
