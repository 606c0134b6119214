// Latency of the account calls on loopback, each on its own short-lived network client
// as the product makes them: log-in, and the current user read with the token.
// Usage: account_benchmark [calls]
#include "core/state/blocking_wait.h"
#include "features/auth/repositories/auth_remote_repository.h"
#include "support/local_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace ostrel;

namespace {

// Sorts its own copy, so the caller's samples keep their order. The samples must not be empty.
// With 20 of them the median is element 10, the upper of the two middle ones, and p95 is element
// 19, which is also the maximum; with 200 they are elements 100 and 190.
void report(const char *what, std::vector<double> millis) {
    std::sort(millis.begin(), millis.end());
    printf("%s over %zu calls: median %.2f ms, p95 %.2f ms, max %.2f ms\n", what, millis.size(),
           millis[millis.size() / 2], millis[millis.size() * 95 / 100], millis.back());
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is no number, and max lifts that to 1, so both loops run at least
    // once and report() has a sample to index.
    const int calls = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
    testing::LocalServer server;
    if (!server.start()) {
        fprintf(stderr, "%s\n", qPrintable(server.errorText()));
        return 1;
    }
    AuthRemoteRepository repository(server.baseUrl());
    const auto created =
        blockingWait(repository.signUp(QStringLiteral("bench@example.com"), QStringLiteral("Bench"),
                                       QStringLiteral("correct horse")));
    if (created.isFailure()) {
        fprintf(stderr, "%s\n", qPrintable(created.failure().message()));
        return 1;
    }

    std::vector<double> login;
    QString token;
    // Log-ins stop at 20 even when more calls are asked for; the default of 200 applies in full to
    // the second loop alone.
    for (int i = 0; i < std::min(calls, 20); ++i) {
        QElapsedTimer timer;
        timer.start();
        const auto result = blockingWait(
            repository.login(QStringLiteral("bench@example.com"), QStringLiteral("correct horse")));
        // The time is taken before the result is looked at, so the check is not part of the
        // sample.
        login.push_back(timer.nsecsElapsed() / 1e6);
        if (result.isFailure())
            return 1;
        // The last log-in's token is the one the second loop reads the user with.
        token = result.value().token();
    }

    std::vector<double> current;
    for (int i = 0; i < calls; ++i) {
        QElapsedTimer timer;
        timer.start();
        const auto result = blockingWait(repository.getCurrentUserData(token));
        current.push_back(timer.nsecsElapsed() / 1e6);
        if (result.isFailure())
            return 1;
    }
    report("log-in (includes the server's password hashing)", login);
    report("current user", current);
    return 0;
}
