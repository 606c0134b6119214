/*
 * Sends the account requests and turns their answers into Results. Each awaited call builds its
 * request, waits for the response, reads the JSON body and picks user or failure by the status;
 * standard exceptions on that path become an AppFailure too. Revoking differs: it is sent without
 * a wait and yields nothing.
 */
#include "features/auth/repositories/auth_remote_repository.h"

#include "core/json/ordered_json.h"

#include "core/json/json_read.h"

namespace ostrel {

namespace {

// The error answer's "detail", which must be a text.
AppFailure failureFrom(const QJsonValue &answer) {
    // An answer without a text "detail" makes this throw, and the caller's handler then reports
    // that error instead.
    return AppFailure(requireText(requireObject(answer, QStringLiteral("the error answer")),
                                  QStringLiteral("detail")));
}

} // namespace

AuthRemoteRepository::AuthRemoteRepository(QString baseUrl, std::chrono::milliseconds timeLimit)
    : m_baseUrl(std::move(baseUrl))
    , m_timeLimit(timeLimit) {}

HttpRequest AuthRemoteRepository::jsonRequest(QByteArray method, const QString &path) const {
    HttpRequest request;
    request.method = std::move(method);
    // Joined as they are: the paths start with a slash, so the base URL is expected to end without
    // one.
    request.url = m_baseUrl + path;
    request.headers = {{"Content-Type", "application/json"}};
    request.timeLimit = m_timeLimit;
    return request;
}

HttpRequest AuthRemoteRepository::bearerRequest(QByteArray method, const QString &path,
                                                const QString &token) const {
    HttpRequest request = jsonRequest(std::move(method), path);
    request.headers.prepend({"Authorization", "Bearer " + token.toUtf8()});
    return request;
}

QCoro::Task<Result<UserModel>> AuthRemoteRepository::signUp(QString email, QString name,
                                                            QString password) {
    HttpRequest request = jsonRequest("POST", QStringLiteral("/auth/signup"));
    request.body = OrderedJsonObject{
        {QStringLiteral("name"), name},
        {QStringLiteral("email"), email},
        {QStringLiteral("password"),
         password}}.toJson();
    // Copied before the wait so the handler reads no member, which keeps it valid if the
    // repository is destroyed while the request runs.
    const QString baseUrl = m_baseUrl;
    // Filled by one of the branches or by the handler, so the dereference at the end finds a
    // value.
    std::optional<Result<UserModel>> result;
    try {
        const HttpResponse response = co_await sendRequest(std::move(request));
        const QJsonValue answer = parseJsonValue(response.text);
        if (response.status == 201)
            result = UserModel::fromJson(response.text);
        else
            result = failureFrom(answer);
    } catch (const std::exception &error) {
        result = AppFailure::fromError(error, baseUrl);
    }
    co_return std::move(*result);
}

QCoro::Task<Result<UserModel>> AuthRemoteRepository::login(QString email, QString password) {
    HttpRequest request = jsonRequest("POST", QStringLiteral("/auth/login"));
    request.body = OrderedJsonObject{
        {QStringLiteral("email"), email},
        {QStringLiteral("password"),
         password}}.toJson();
    const QString baseUrl = m_baseUrl;
    std::optional<Result<UserModel>> result;
    try {
        const HttpResponse response = co_await sendRequest(std::move(request));
        // Must be an object whatever the status, so a body such as a list ends in the handler.
        const QJsonObject answer =
            requireObject(parseJsonValue(response.text), QStringLiteral("the answer"));
        if (response.status == 200) {
            const UserModel user = UserModel::fromMap(
                requireObject(answer.value(QStringLiteral("user")), QStringLiteral("\"user\"")));
            // A token beside "user" replaces one inside it. When it is missing or null, the user
            // keeps what fromMap read, possibly an empty text; a number here makes requireText
            // throw and the log-in fails.
            const QJsonValue token = answer.value(QStringLiteral("token"));
            if (token.isUndefined() || token.isNull())
                result = user;
            else
                result = user.withToken(requireText(answer, QStringLiteral("token")));
        } else {
            result = failureFrom(answer);
        }
    } catch (const std::exception &error) {
        result = AppFailure::fromError(error, baseUrl);
    }
    co_return std::move(*result);
}

QCoro::Task<Result<UserModel>> AuthRemoteRepository::getCurrentUserData(QString token) {
    HttpRequest request = bearerRequest("GET", QStringLiteral("/auth"), token);
    const QString baseUrl = m_baseUrl;
    std::optional<Result<UserModel>> result;
    try {
        const HttpResponse response = co_await sendRequest(std::move(request));
        const QJsonObject answer =
            requireObject(parseJsonValue(response.text), QStringLiteral("the answer"));
        // The token sent wins over one in the body, so the user carries the one just accepted.
        if (response.status == 200)
            result = UserModel::fromMap(answer).withToken(token);
        else
            result = failureFrom(answer);
    } catch (const std::exception &error) {
        result = AppFailure::fromError(error, baseUrl);
    }
    co_return std::move(*result);
}

void AuthRemoteRepository::revoke(const QString &token, QObject *owner) const {
    // Without a token there is no session to end, so no request goes out.
    if (!token.isEmpty())
        sendDetached(bearerRequest("DELETE", QStringLiteral("/auth"), token), owner);
}

} // namespace ostrel
