// Device channel figures through a real local server, two devices of one account:
//  - command latency, from one device's sendCommand to the other device's commands
//    event, one command in flight at a time;
//  - time from killing the server (started again at once) to both devices listing
//    each other again, with the real reconnect schedule.
// Usage: remote_benchmark [commands=1000] [restarts=5]
#include "remote_device_fixture.h"
#include "support/local_server.h"

#include "features/remote/model/remote_protocol.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// Takes a copy, so sorting leaves the caller's order alone. The index is p percent of the count,
// rounded down: of 1,000 values p99 is index 990, and of 2 values p50 is index 1, the larger one.
// The clamp keeps p = 100 in range. `values` must not be empty, which main ensures by running at
// least one command and one restart.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p / 100.0 * double(values.size())));
    return values[index];
}

// Runs the event loop until `done` holds; false after `timeoutMs`.
template <class Done> bool runUntil(Done done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// Compares whole lists, so a third device or a duplicate entry on either side keeps this false.
bool listEachOther(DeviceUnderTest &a, DeviceUnderTest &b) {
    return a.otherIds() == QStringList{b.state().deviceId} &&
           b.otherIds() == QStringList{a.state().deviceId};
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const int commands = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
    const int restarts = argc > 2 ? std::max(1, atoi(argv[2])) : 5;

    LocalServer server;
    if (!server.start()) {
        fprintf(stderr, "local server: %s\n", qPrintable(server.errorText()));
        return 1;
    }
    const UserModel first = signUpAndLogIn(server.baseUrl(), QStringLiteral("Bench"),
                                           QStringLiteral("bench@example.com"));
    const UserModel second = logInAgain(server.baseUrl(), first);

    DeviceUnderTest a(server.baseUrl(), false);
    DeviceUnderTest b(server.baseUrl(), false);
    a.signIn(first);
    b.signIn(second);
    // Commands are addressed by device id, so both devices must be listed before the first is
    // sent.
    if (!runUntil([&] { return listEachOther(a, b); }, 10000)) {
        fprintf(stderr, "the two devices never listed each other\n");
        return 1;
    }

    // Command latency.
    const QString target = b.state().deviceId;
    // Differs from the -2 that the handler reads for a command without a position, so such a
    // command never counts as a match.
    qint64 expected = -1;
    bool arrived = false;
    QElapsedTimer clock;
    clock.start();
    // Declared after the variables the handler captures by reference, so it is destroyed first and
    // takes the connection with it.
    QObject context;
    QObject::connect(b.connection(), &RemoteConnection::commands, &context,
                     [&](const RemoteCommand &c) {
                         if (c.data.value(QStringLiteral("position_ms")).toInteger(-2) == expected)
                             arrived = true;
                     });
    std::vector<double> latencies;
    latencies.reserve(size_t(commands));
    for (int i = 0; i < commands; ++i) {
        expected = i;
        arrived = false;
        const qint64 start = clock.nsecsElapsed();
        // The seek position doubles as a sequence number: command 7 is only answered by an event
        // whose position_ms is 7, so a stray or late one cannot end the wait.
        a.connection()->sendCommand(target, RemoteAction::seek, RemoteCommandData::seek(i));
        if (!runUntil([&] { return arrived; }, 5000)) {
            fprintf(stderr, "command %d did not arrive\n", i);
            return 1;
        }
        latencies.push_back(double(clock.nsecsElapsed() - start) / 1e6);
    }
    printf("command latency, sendCommand to the other device's commands event, over %d commands: "
           "p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
           commands, percentile(latencies, 50), percentile(latencies, 99),
           *std::max_element(latencies.begin(), latencies.end()));

    // Restart of the server.
    std::vector<double> relisted;
    std::vector<double> downtime;
    for (int round = 0; round < restarts; ++round) {
        // Taken before the stop, so the time to shut the server down is part of the figure.
        const qint64 start = clock.nsecsElapsed();
        server.stop();
        // Both devices must have seen the drop before the server returns; otherwise the check
        // below could pass on the lists from before the stop.
        if (!runUntil([&] { return !a.state().connected && !b.state().connected; }, 10000)) {
            fprintf(stderr, "round %d: the devices did not notice the stop\n", round + 1);
            return 1;
        }
        if (!server.restart()) {
            fprintf(stderr, "round %d: %s\n", round + 1, qPrintable(server.errorText()));
            return 1;
        }
        const qint64 listening = clock.nsecsElapsed();
        // The long limit leaves room for the pauses between reconnect attempts.
        if (!runUntil([&] { return listEachOther(a, b); }, 70000)) {
            fprintf(stderr, "round %d: the devices did not list each other again\n", round + 1);
            return 1;
        }
        // Both spans begin at the stop, so the first contains the second: a server listening after
        // 300 ms and devices listed 1,200 ms later give 1,500 and 300.
        relisted.push_back(double(clock.nsecsElapsed() - start) / 1e6);
        downtime.push_back(double(listening - start) / 1e6);
    }
    printf("server killed and started again to both devices listed again, over %d restarts: "
           "median %.0f ms, min %.0f ms, max %.0f ms (server down for a median %.0f ms)\n",
           restarts, percentile(relisted, 50), *std::min_element(relisted.begin(), relisted.end()),
           *std::max_element(relisted.begin(), relisted.end()), percentile(downtime, 50));
    return 0;
}
