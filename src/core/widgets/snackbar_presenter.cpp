/*
 * Shows one message at a time, which is hidden, shown or leaving. The timer or a newer message
 * starts the exit, and the view must answer with exitFinished before a waiting message is
 * presented.
 */
#include "core/widgets/snackbar_presenter.h"

#include "core/state/state_container.h"

namespace ostrel {

SnackbarPresenter::SnackbarPresenter(QObject *parent)
    : QObject(parent) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(kDisplayMs);
    connect(&m_timer, &QTimer::timeout, this, &SnackbarPresenter::hide);
}

void SnackbarPresenter::show(const QString &message) {
    if (m_shown || m_leaving) {
        // Overwrites a message already waiting. While the old one is leaving, hide changes nothing
        // more, so the new text just waits.
        m_next = message;
        hide();
        return;
    }
    present(message);
}

void SnackbarPresenter::setBottomInset(qreal inset) {
    // The added 1 is there because qFuzzyCompare compares relatively and does not work against 0,
    // the initial inset.
    if (qFuzzyCompare(inset + 1, m_bottomInset + 1))
        return;
    m_bottomInset = inset;
    Q_EMIT bottomInsetChanged();
}

void SnackbarPresenter::exitFinished() {
    m_leaving = false;
    if (auto next = std::exchange(m_next, std::nullopt))
        present(*next);
}

void SnackbarPresenter::present(const QString &message) {
    m_message = message;
    m_shown = true;
    m_timer.start();
    Q_EMIT changed();
}

void SnackbarPresenter::hide() {
    m_timer.stop();
    if (!m_shown)
        return;
    m_shown = false;
    m_leaving = true;
    Q_EMIT changed();
}

void showSnackbar(StateContainer &container, const QString &message) {
    container.read<SnackbarProvider>()->show(message);
}

} // namespace ostrel
