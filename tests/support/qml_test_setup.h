#pragma once

#include "support/test_container.h"

class QQmlEngine;

namespace ostrel::testing {

// What every Qt Quick Test runner does for its engine: the program's style and
// fonts, the module's import path, and a fresh root container on a temporary
// profile pointed at `baseUrl` (when given), attached to the engine.
void prepareQuickTestApplication();
std::unique_ptr<TestApp> attachTestApp(QQmlEngine *engine, const QString &baseUrl);

} // namespace ostrel::testing
