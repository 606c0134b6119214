#pragma once

#include "core/preferences/preference_store.h"
#include "core/state/state_holder.h"

#include <memory>

namespace ostrel {

// This installation's device id, kept in the preference store.
class RemoteLocalRepository {
public:
    static constexpr auto kDeviceIdKey = "device-id";

    explicit RemoteLocalRepository(std::shared_ptr<PreferenceStore> store)
        : m_store(std::move(store)) {}

    // The stored id, or a new one of 32 lowercase hex digits from the system's secure
    // random source, stored at once (the write is not waited for).
    QString deviceId();

private:
    std::shared_ptr<PreferenceStore> m_store;
};

// Start-up hands in the repository built on the opened preference store.
class RemoteLocalRepositoryProvider : public StateHolder<std::shared_ptr<RemoteLocalRepository>> {
public:
    static constexpr auto kName = "remoteLocalRepositoryProvider";
    static constexpr bool kKeepAlive = true;

protected:
    State build() override {
        throw HolderError(QStringLiteral("remoteLocalRepositoryProvider must be overridden"));
    }
};

} // namespace ostrel
