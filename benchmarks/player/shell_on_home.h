#pragma once

#include "player_test_kit.h"

#include "app/app_router.h"
#include "support/app_window.h"

#include <QQuickWindow>
#include <QTest>

#include <cstdio>
#include <memory>

namespace ostrel::testing {

// Where the player benchmarks start: the program's window on a fresh local server with one
// long demo song, signed in and on Home. Make it after the application and its style.
struct ShellOnHome {
    PlayerTestKit kit{PlayerTestKit::Options{1, 240, false}};
    std::unique_ptr<AppWindow> shell;
    QQuickWindow *window = nullptr;
    AppRouter *router = nullptr;

    // False, with the reason on stderr, when the server or the window did not come up.
    bool start() {
        if (!kit.ready()) {
            std::fprintf(stderr, "set-up failed: %s\n", qPrintable(kit.errorText()));
            return false;
        }
        shell = std::make_unique<AppWindow>(kit.container());
        window = shell->window;
        router = kit.container().read<AppRouterProvider>().get();
        if (!window || !QTest::qWaitFor([&] { return router->location() == "/home"; }, 20000)) {
            std::fprintf(stderr, "the shell did not appear\n");
            return false;
        }
        return true;
    }
};

} // namespace ostrel::testing
