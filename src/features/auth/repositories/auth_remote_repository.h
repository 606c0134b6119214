#pragma once

#include "core/constants/server_constats.h"
#include "core/failure/failure.h"
#include "core/network/http_client.h"
#include "core/state/state_container.h"
#include "features/auth/model/user_model.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

class QObject;

namespace ostrel {

// The server's account endpoints. Holds no state; every call returns a Result and
// never throws. Nothing is written to the token store here: that is the session's call.
class AuthRemoteRepository {
public:
    explicit AuthRemoteRepository(QString baseUrl,
                                  std::chrono::milliseconds timeLimit = kRequestTimeLimit);

    // POST /auth/signup, success 201: the user read from the whole body.
    QCoro::Task<Result<UserModel>> signUp(QString email, QString name, QString password);
    // POST /auth/login, success 200: the body's "user" with the body's "token".
    QCoro::Task<Result<UserModel>> login(QString email, QString password);
    // GET /auth with the bearer token, success 200: the body's user with `token`.
    QCoro::Task<Result<UserModel>> getCurrentUserData(QString token);
    // DELETE /auth with the bearer token, so the server forgets it; the answer is not
    // awaited and whatever happens is not reported. The request belongs to `owner`: it
    // ends at the answer, at the time limit, or when `owner` is destroyed (the app
    // shutting down), whichever comes first.
    void revoke(const QString &token, QObject *owner) const;

private:
    HttpRequest jsonRequest(QByteArray method, const QString &path) const;
    HttpRequest bearerRequest(QByteArray method, const QString &path, const QString &token) const;

    QString m_baseUrl;
    std::chrono::milliseconds m_timeLimit;
};

// A new repository for the current base URL; disposed when nobody observes it.
class AuthRemoteRepositoryProvider : public StateHolder<std::shared_ptr<AuthRemoteRepository>> {
public:
    static constexpr auto kName = "authRemoteRepositoryProvider";

protected:
    State build() override {
        return std::make_shared<AuthRemoteRepository>(watch<ServerUrlProvider>());
    }
};

} // namespace ostrel
