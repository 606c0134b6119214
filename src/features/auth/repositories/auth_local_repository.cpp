#include "features/auth/repositories/auth_local_repository.h"

#include <QDebug>

#include <utility>

namespace ostrel {

AuthLocalRepository::AuthLocalRepository(std::shared_ptr<PreferenceStore> store,
                                         std::shared_ptr<DataProtector> protector)
    : m_store(std::move(store))
    , m_protector(std::move(protector)) {}

std::optional<QString> AuthLocalRepository::getToken() const {
    if (m_unsavedToken)
        return m_unsavedToken;
    const std::optional<QString> stored = m_store->getString(QLatin1String(kTokenKey));
    if (!stored)
        return std::nullopt;
    return m_protector->unprotect(*stored);
}

QCoro::Task<bool> AuthLocalRepository::setToken(QString token) {
    // Everything up to the first wait runs at once, so getToken sees the new value
    // before the store has written it.
    std::optional<QString> protectedToken;
    try {
        protectedToken = m_protector->protect(token);
    } catch (const std::exception &error) {
        qWarning() << "The session cannot be kept on this machine:" << error.what();
    }
    auto store = m_store;
    if (!protectedToken) {
        m_unsavedToken = std::move(token);
        co_return co_await store->remove(QLatin1String(kTokenKey));
    }
    m_unsavedToken.reset();
    co_return co_await store->setString(QLatin1String(kTokenKey), *protectedToken);
}

QCoro::Task<bool> AuthLocalRepository::removeToken() {
    const std::optional<QString> unsaved = std::exchange(m_unsavedToken, std::nullopt);
    auto store = m_store;
    const std::optional<QString> stored = store->getString(QLatin1String(kTokenKey));
    const bool removed = co_await store->remove(QLatin1String(kTokenKey));
    if (removed)
        co_return true;
    // The file still holds the token, so the next start would sign in with it: keep
    // this run consistent with that instead of pretending the session is gone. A write
    // made since (a new log-in) wins.
    if (!store->getString(QLatin1String(kTokenKey)) && !m_unsavedToken) {
        m_unsavedToken = unsaved;
        if (stored)
            co_await store->setString(QLatin1String(kTokenKey), *stored);
    }
    co_return false;
}

} // namespace ostrel
