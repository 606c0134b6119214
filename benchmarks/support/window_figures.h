#pragma once

// Figures that the benchmarks of a real window take: memory, frames and their spread.

#include <QByteArray>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QString>

#include <algorithm>
#include <functional>
#include <vector>

namespace ostrel::bench {

// This process's resident memory in MB, 0 where /proc cannot be read.
inline double residentMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// The first visible item named `name` under `root`, looking only inside visible items.
inline QQuickItem *findVisible(QQuickItem *root, const QString &name) {
    QQuickItem *found = nullptr;
    std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
        if (found || !item->isVisible())
            return;
        if (item->objectName() == name)
            found = item;
        for (QQuickItem *child : item->childItems())
            visit(child);
    };
    visit(root);
    return found;
}

// The value at fraction `p` (0 … 1) of `values`, nearest rank; `values` must not be empty.
inline double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

// Waits for the next frame of `window` with a wait of at most `ms`.
inline bool nextFrame(QQuickWindow *window, int ms = 5000) {
    QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
    window->update();
    return swapped.wait(ms);
}

} // namespace ostrel::bench
