/*
 * Builds a test's root container in a fixed order: choose the profile folder, open the preference
 * store inside it, then create the container over that store.
 */
#include "support/test_container.h"
#include "core/state/blocking_wait.h"

#include "app/startup.h"
#include "core/constants/server_constats.h"

#include <QCoro/QCoroTask>

namespace ostrel::testing {

TestApp::TestApp(const QString &baseUrl, std::vector<Override> more, const QString &profileFolder) {
    if (profileFolder.isEmpty()) {
        // Kept as a member because QTemporaryDir deletes its folder when destroyed.
        m_ownProfile = std::make_unique<QTemporaryDir>();
        profile = m_ownProfile->path();
    } else {
        profile = profileFolder;
    }
    store = ostrel::blockingWait(
        FilePreferenceStore::open(profile + QStringLiteral("/preferences.json")));
    if (!baseUrl.isEmpty())
        more.push_back(Override::withState<ServerUrlProvider>(baseUrl));
    container = makeRootContainer(store, std::move(more));
}

} // namespace ostrel::testing
