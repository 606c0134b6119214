#pragma once

#include "core/preferences/preference_store.h"
#include "core/state/state_holder.h"

#include <memory>

namespace ostrel {

class SongsLocalRepository {
public:
    explicit SongsLocalRepository(std::shared_ptr<PreferenceStore> store)
        : m_store(std::move(store)) {}

private:
    std::shared_ptr<PreferenceStore> m_store;
};

// Start-up hands in the repository built on the opened preference store.
class SongsLocalRepositoryProvider : public StateHolder<std::shared_ptr<SongsLocalRepository>> {
public:
    static constexpr auto kName = "songsLocalRepositoryProvider";
    static constexpr bool kKeepAlive = true;

protected:
    State build() override {
        throw HolderError(QStringLiteral("songsLocalRepositoryProvider must be overridden"));
    }
};

} // namespace ostrel
