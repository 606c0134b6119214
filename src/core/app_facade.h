#pragma once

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
public:
    static AppFacade *create(QQmlEngine *engine, QJSEngine *);
    static AppFacade *of(StateContainer &container);

    StateContainer &container() const { return *m_container; }
    SnackbarPresenter *snackbar() { return &m_snackbar; }

    // Shows a short message at the bottom of the window, replacing the one shown.
    Q_INVOKABLE void showSnackbar(const QString &message) { m_snackbar.show(message); }

private:
    explicit AppFacade(StateContainer *container);

    StateContainer *m_container;
    SnackbarPresenter m_snackbar;
};

} // namespace ostrel
