#pragma once

#include <QStringList>

namespace ostrel::testkit {

// Collects the debug output lines that start with one of `prefixes` (every line when
// none are given) while it exists; the lines still reach the previous handler.
// One capture at a time.
class LogCapture {
public:
    explicit LogCapture(QStringList prefixes = {});
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const;
    void clear();
};

} // namespace ostrel::testkit
