#pragma once

#include "core/preferences/preference_store.h"
#include "core/state/state_holder.h"

#include <memory>

namespace ostrel {

class AuthLocalRepository {
public:
    explicit AuthLocalRepository(std::shared_ptr<PreferenceStore> store)
        : m_store(std::move(store)) {}

private:
    std::shared_ptr<PreferenceStore> m_store;
};

// Start-up hands in the repository built on the opened preference store.
class AuthLocalRepositoryProvider : public StateHolder<std::shared_ptr<AuthLocalRepository>> {
public:
    static constexpr auto kName = "authLocalRepositoryProvider";
    static constexpr bool kKeepAlive = true;

protected:
    State build() override {
        throw HolderError(QStringLiteral("authLocalRepositoryProvider must be overridden"));
    }
};

} // namespace ostrel
