#pragma once

#include "core/state/qml_holder_watch.h"
#include "core/state/state_holder.h"
#include "features/auth/model/user_model.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace ostrel {

class AuthLocalRepository;
class AuthRemoteRepository;

// The sign-up and log-in flows of the account screens. Idle (absent) until a flow
// starts; then loading, and data (the signed-in user) or error (the failure's text).
class AuthViewModel : public StateHolder<std::optional<AsyncState<UserModel>>> {
public:
    static constexpr auto kName = "authViewModelProvider";

    // Logs in with the texts exactly as typed; on success the token is stored and the
    // user becomes the current one.
    QCoro::Task<> loginUser(QString email, QString password);
    static constexpr auto kSessionNotSavedMessage =
        "Signed in for this run only: the session could not be saved on this computer.";

    // Creates the account, then logs in with the same email and password.
    QCoro::Task<> signUpUser(QString email, QString name, QString password);

protected:
    State build() override;

private:
    void _loginSuccess(const UserModel &user);

    std::shared_ptr<AuthRemoteRepository> m_remote;
    std::shared_ptr<AuthLocalRepository> m_local;
};

// Whether a flow is running: the state is present and loading.
bool isAuthFlowRunning(const std::optional<AsyncState<UserModel>> &state);

// The account screens' view of AuthViewModel. While it exists it observes the holder.
class AuthViewModelWatch : public ostrel::QmlHolderWatch {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)
public:
    explicit AuthViewModelWatch(QObject *parent = nullptr);

    bool isLoading() const { return m_loading; }

    Q_INVOKABLE void loginUser(const QString &email, const QString &password);
    Q_INVOKABLE void signUpUser(const QString &email, const QString &name, const QString &password);

    // The "Sign In" button: logs in when every field is filled, and otherwise says
    // "Missing fields!" at the bottom of the window.
    Q_INVOKABLE void submitLogin(bool fieldsValid, const QString &email, const QString &password);
    // The "Sign Up" button: signs up when every field is filled; otherwise nothing more
    // than the fields' own messages.
    Q_INVOKABLE void submitSignUp(bool fieldsValid, const QString &email, const QString &name,
                                  const QString &password);

Q_SIGNALS:
    void loadingChanged();
    // Once for every new error state, with the text to show.
    void errorRaised(const QString &message);

protected:
    HolderBase *resolve(StateContainer &container) override;

private:
    AuthViewModel *viewModel() const;
    void onStateReplaced();

    QMetaObject::Connection m_connection;
    bool m_loading = false;
};

} // namespace ostrel
