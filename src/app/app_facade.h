#pragma once

#include "app/app_router.h"
#include "core/widgets/snackbar_presenter.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace ostrel {

class StateContainer;

// The QML entry to the holders that live for the whole run, backed by the
// engine's container. Keyed or auto-disposed holders are observed through the
// watch elements instead, so that views count as observers.
class AppFacade : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(App)
    QML_SINGLETON
    Q_PROPERTY(ostrel::SnackbarPresenter *snackbar READ snackbar CONSTANT)
    // The router; reading it creates it, which starts the session restore.
    Q_PROPERTY(ostrel::AppRouter *router READ router CONSTANT)
public:
    static AppFacade *create(QQmlEngine *engine, QJSEngine *);
    static AppFacade *of(StateContainer &container);

    StateContainer &container() const { return *m_container; }
    SnackbarPresenter *snackbar() const;

    // Shows a short message at the bottom of the window, replacing the one shown.
    Q_INVOKABLE void showSnackbar(const QString &message) { snackbar()->show(message); }

    AppRouter *router() const;
    // Signs the user out: the stored token goes first, then the session.
    Q_INVOKABLE void logout();

private:
    explicit AppFacade(StateContainer *container);

    StateContainer *m_container;
};

} // namespace ostrel
