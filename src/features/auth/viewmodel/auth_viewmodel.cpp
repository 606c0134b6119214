/*
 * Runs log-in and sign-up and publishes their progress as loading, error or data. A success first
 * hands over the token for storing, then sets the current user, then publishes the data. The watch
 * class brings this to QML: it starts the flows as detached tasks and turns state changes into a
 * loading flag and an error signal.
 */
#include "features/auth/viewmodel/auth_viewmodel.h"

#include "core/state/detached_task.h"
#include "core/state/state_container.h"
#include "core/widgets/snackbar_presenter.h"
#include "features/auth/repositories/auth_local_repository.h"
#include "features/auth/repositories/auth_remote_repository.h"
#include "features/auth/viewmodel/current_user_notifier.h"

namespace ostrel {

using AuthState = AsyncState<UserModel>;

bool isAuthFlowRunning(const std::optional<AsyncState<UserModel>> &state) {
    return state && state->isLoading();
}

AuthViewModel::State AuthViewModel::build() {
    m_remote = watch<AuthRemoteRepositoryProvider>();
    m_local = watch<AuthLocalRepositoryProvider>();
    // No flow has started yet, which isAuthFlowRunning reads as not running.
    return std::nullopt;
}

QCoro::Task<> AuthViewModel::loginUser(QString email, QString password) {
    const LiveGuard guard = liveGuard();
    setState(AuthState::loading());
    // A local copy keeps the repository alive through the request even if m_remote is replaced
    // meanwhile.
    const std::shared_ptr<AuthRemoteRepository> remote = m_remote;
    const Result<UserModel> result = co_await remote->login(email, password);
    // The view model may have ended during the wait; then neither the state nor the session is
    // touched.
    if (!guard.isLive())
        co_return;
    if (result.isFailure()) {
        setState(AuthState::error(HolderError(result.failure().message())));
        co_return;
    }
    _loginSuccess(result.value());
}

namespace {

// The session goes on in memory either way; the user learns that the next start
// will not find it.
QCoro::Task<> reportUnsavedToken(QCoro::Task<bool> write,
                                 std::shared_ptr<SnackbarPresenter> snackbar) {
    // Uses only its own arguments, so the outcome is still reported when the view model is gone by
    // then.
    const bool written = co_await std::move(write);
    if (written)
        co_return;
    qWarning("The session's token could not be written to the preferences file");
    snackbar->show(QString::fromLatin1(AuthViewModel::kSessionNotSavedMessage));
}

} // namespace

void AuthViewModel::_loginSuccess(const UserModel &user) {
    const LiveGuard guard = liveGuard();
    // Not waited for: the store's in-memory copy has the token at once.
    startDetached(reportUnsavedToken(m_local->setToken(user.token()), read<SnackbarProvider>()),
                  "Saving the session");
    // Comes after setToken has run up to its first wait, so code reacting to the new user already
    // gets the new token from getToken. Such code may also end this view model, hence the second
    // look at the guard.
    use<CurrentUserNotifier>()->setUser(user);
    if (guard.isLive())
        setState(AuthState::data(user));
}

QCoro::Task<> AuthViewModel::signUpUser(QString email, QString name, QString password) {
    const LiveGuard guard = liveGuard();
    setState(AuthState::loading());
    const std::shared_ptr<AuthRemoteRepository> remote = m_remote;
    const Result<UserModel> result = co_await remote->signUp(email, name, password);
    if (!guard.isLive())
        co_return;
    if (result.isFailure()) {
        setState(AuthState::error(HolderError(result.failure().message())));
        co_return;
    }
    // The user from sign-up is dropped: the log-in supplies the one with the session's token. If
    // that log-in fails, the account exists all the same and the log-in's error is published.
    co_await loginUser(email, password);
}

// ---- AuthViewModelWatch ----

AuthViewModelWatch::AuthViewModelWatch(QObject *parent)
    : QmlHolderWatch(parent) {
    // Brings the loading flag in line with a newly attached holder, which may already be in the
    // middle of a flow.
    connect(this, &QmlHolderWatch::holderChanged, this, &AuthViewModelWatch::onStateReplaced);
}

HolderBase *AuthViewModelWatch::resolve(StateContainer &container) {
    AuthViewModel *holder = container.holder<AuthViewModel>();
    // Without this, a holder resolved earlier would go on calling the slot, or the same one would
    // call it twice.
    disconnect(m_connection);
    m_connection =
        connect(holder, &HolderBase::stateReplaced, this, &AuthViewModelWatch::onStateReplaced);
    return holder;
}

AuthViewModel *AuthViewModelWatch::viewModel() const {
    return static_cast<AuthViewModel *>(currentHolder());
}

void AuthViewModelWatch::onStateReplaced() {
    AuthViewModel *holder = viewModel();
    if (!holder || holder->isDisposed() || !holder->hasState() || holder->buildError())
        return;
    const auto &state = holder->state();
    const bool loading = isAuthFlowRunning(state);
    // Signals only real changes: a sign-up that goes loading, loading, data gives true once and
    // false once.
    if (loading != m_loading) {
        m_loading = loading;
        Q_EMIT loadingChanged();
    }
    // After holderChanged the sender is this watch, not the holder, so an error from before is not
    // raised again.
    if (sender() == holder && state && !state->isLoading() && state->hasError())
        Q_EMIT errorRaised(state->errorMessage());
}

void AuthViewModelWatch::loginUser(const QString &email, const QString &password) {
    if (AuthViewModel *holder = viewModel())
        startDetached(holder->loginUser(email, password), "Logging in");
}

void AuthViewModelWatch::signUpUser(const QString &email, const QString &name,
                                    const QString &password) {
    if (AuthViewModel *holder = viewModel())
        startDetached(holder->signUpUser(email, name, password), "Signing up");
}

void AuthViewModelWatch::submitLogin(bool fieldsValid, const QString &email,
                                     const QString &password) {
    if (fieldsValid) {
        loginUser(email, password);
        return;
    }
    if (StateContainer *container = StateContainer::fromObject(this))
        showSnackbar(*container, QStringLiteral("Missing fields!"));
}

void AuthViewModelWatch::submitSignUp(bool fieldsValid, const QString &email, const QString &name,
                                      const QString &password) {
    // Invalid fields end the attempt silently here; unlike log-in, no message is shown.
    if (fieldsValid)
        signUpUser(email, name, password);
}

} // namespace ostrel
