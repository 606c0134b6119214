#pragma once

#include "core/state/state_holder.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace ostrel {

// The message area at the bottom of the window. A new message replaces the
// one shown: the old one leaves with its exit animation and the new one appears
// when it has gone. Messages never queue; only the latest waits.
class SnackbarPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by App.snackbar")
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(bool shown READ isShown NOTIFY changed)
    // How much of the window's bottom edge fixed bars take (the shell's tab bar and mini
    // player): the message appears above them, never over them.
    Q_PROPERTY(qreal bottomInset READ bottomInset WRITE setBottomInset NOTIFY bottomInsetChanged)
public:
    static constexpr int kDisplayMs = 4000;

    explicit SnackbarPresenter(QObject *parent = nullptr);

    QString message() const { return m_message; }
    bool isShown() const { return m_shown; }
    qreal bottomInset() const { return m_bottomInset; }
    void setBottomInset(qreal inset);

    Q_INVOKABLE void show(const QString &message);
    // The view calls this when the exit animation of the previous message has finished.
    Q_INVOKABLE void exitFinished();

Q_SIGNALS:
    void changed();
    void bottomInsetChanged();

private:
    void present(const QString &message);
    void hide();

    QString m_message;
    bool m_shown = false;
    qreal m_bottomInset = 0;
    bool m_leaving = false;
    std::optional<QString> m_next;
    QTimer m_timer;
};

// The one message area of the run.
class SnackbarProvider : public StateHolder<std::shared_ptr<SnackbarPresenter>> {
public:
    static constexpr auto kName = "snackbarProvider";
    static constexpr bool kKeepAlive = true;

protected:
    State build() override { return std::make_shared<SnackbarPresenter>(); }
};

// Shows a short message at the bottom of the window, replacing the one shown.
void showSnackbar(StateContainer &container, const QString &message);

} // namespace ostrel
