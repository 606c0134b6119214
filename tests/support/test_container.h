#pragma once

#include "core/preferences/file_preference_store.h"
#include "core/state/state_container.h"

#include <QTemporaryDir>

#include <memory>

namespace ostrel::testing {

// A root container as start-up makes it, on a fresh temporary profile, with
// the server clients pointed at `baseUrl` (when given) and any further overrides.
struct TestApp {
    explicit TestApp(const QString &baseUrl = QString(), std::vector<Override> more = {},
                     const QString &profileFolder = QString());

    QString profile;
    std::shared_ptr<FilePreferenceStore> store;
    std::unique_ptr<StateContainer> container;

private:
    std::unique_ptr<QTemporaryDir> m_ownProfile;
};

} // namespace ostrel::testing
