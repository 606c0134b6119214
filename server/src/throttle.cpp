/*
 * Keeps two tables of failed log-ins, one by account and one by client address, each under its own
 * policy, and turns them into waiting times. An attempt is checked with waitMs() and its outcome
 * reported through failed() or succeeded(). The caller supplies the clock, so all calls must share
 * one time base.
 */
#include "throttle.h"

#include <algorithm>

namespace ostrel {

namespace {
// Random e-mails must not grow the tables without bound.
constexpr qsizetype kPruneAbove = 10'000;
constexpr qsizetype kHardCap = 100'000;
} // namespace

LoginThrottle::LoginThrottle(Policy perAccount, Policy perAddress)
    : accountPolicy_(perAccount)
    , addressPolicy_(perAddress) {}

qint64 LoginThrottle::waitIn(const Table &table, const QString &key, qint64 nowMs) {
    const auto it = table.constFind(key);
    return it == table.cend() ? 0 : std::max<qint64>(0, it->blockedUntilMs - nowMs);
}

// The longer of the two waits counts, so both must have run out.
qint64 LoginThrottle::waitMs(const QString &account, const QString &address, qint64 nowMs) const {
    return std::max(waitIn(accounts_, account, nowMs), waitIn(addresses_, address, nowMs));
}

void LoginThrottle::fail(Table &table, const Policy &policy, const QString &key, qint64 nowMs) {
    if (table.size() > kPruneAbove && !table.contains(key))
        prune(table, policy, nowMs);
    if (table.size() > kHardCap)
        table.clear();
    Entry &entry = table[key];
    if (nowMs - entry.lastFailureMs > policy.forgetAfterMs)
        entry.failures = 0;
    ++entry.failures;
    entry.lastFailureMs = nowMs;
    if (entry.failures >= policy.freeFailures) {
        // With the default policy the fifth failure waits 1000 ms, the sixth 2000 ms and the tenth
        // 30000 ms instead of 32000. Limiting the shift to 30 keeps that delay within 64 bits.
        const int doublings = std::min(entry.failures - policy.freeFailures, 30);
        const qint64 delay = std::min(policy.firstDelayMs << doublings, policy.maxDelayMs);
        entry.blockedUntilMs = nowMs + delay;
    }
}

void LoginThrottle::failed(const QString &account, const QString &address, qint64 nowMs) {
    fail(accounts_, accountPolicy_, account, nowMs);
    fail(addresses_, addressPolicy_, address, nowMs);
}

void LoginThrottle::succeeded(const QString &account) {
    // The address keeps its count, so one good log-in does not wipe out failures on other
    // accounts.
    accounts_.remove(account);
}

void LoginThrottle::prune(Table &table, const Policy &policy, qint64 nowMs) {
    table.removeIf([&](const Table::iterator &it) {
        return nowMs - it->lastFailureMs > policy.forgetAfterMs && it->blockedUntilMs <= nowMs;
    });
}

} // namespace ostrel
