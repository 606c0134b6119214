#include "features/auth/repositories/auth_local_repository.h"

#include <QDebug>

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

QCoro::Task<> AuthLocalRepository::setToken(QString token) {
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
        co_await store->remove(QLatin1String(kTokenKey));
        co_return;
    }
    m_unsavedToken.reset();
    co_await store->setString(QLatin1String(kTokenKey), *protectedToken);
}

QCoro::Task<> AuthLocalRepository::removeToken() {
    m_unsavedToken.reset();
    auto store = m_store;
    co_await store->remove(QLatin1String(kTokenKey));
}

} // namespace ostrel
