#pragma once

#include <QHash>
#include <QString>

namespace ostrel {

// Slows password guessing down: after a number of failed log-ins for one e-mail or from
// one client address, each further attempt must wait a delay that doubles per failure up
// to a cap, so a guesser gets a few tries a minute while a locked-out owner waits seconds.
// Failures are forgotten after a quiet period.
class LoginThrottle {
public:
    struct Policy {
        int freeFailures = 5;
        qint64 firstDelayMs = 1000;
        qint64 maxDelayMs = 30'000;
        qint64 forgetAfterMs = 15 * 60'000;
    };

    LoginThrottle(Policy perAccount, Policy perAddress);

    // How long the attempt must wait; 0 lets it through.
    qint64 waitMs(const QString &account, const QString &address, qint64 nowMs) const;
    void failed(const QString &account, const QString &address, qint64 nowMs);
    void succeeded(const QString &account);

private:
    struct Entry {
        int failures = 0;
        qint64 lastFailureMs = 0;
        qint64 blockedUntilMs = 0;
    };
    using Table = QHash<QString, Entry>;

    static qint64 waitIn(const Table &table, const QString &key, qint64 nowMs);
    static void fail(Table &table, const Policy &policy, const QString &key, qint64 nowMs);
    static void prune(Table &table, const Policy &policy, qint64 nowMs);

    Policy accountPolicy_;
    Policy addressPolicy_;
    Table accounts_;
    Table addresses_;
};

} // namespace ostrel
