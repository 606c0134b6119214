/*
 * Starts coroutines with startDetached from a function that returns at once, then checks that
 * their work still finishes on the event loop. The work counts its steps in a shared int, whose
 * reference count also tells when the coroutine frames are gone. A failure has to end as a logged
 * warning.
 */
#include "core/state/detached_task.h"
#include "support/test_suite.h"

#include <QCoro/QCoroTimer>
#include <QTest>

#include <memory>
#include <stdexcept>

using namespace ostrel;
using namespace std::chrono_literals;

namespace {

// Work that waits on the event loop, so that it outlives the frame that started it.
QCoro::Task<bool> waitThen(std::shared_ptr<int> steps, bool fail) {
    co_await QCoro::sleepFor(1ms);
    // Counted before the possible throw, so a failing run still leaves one step.
    ++*steps;
    if (fail)
        throw std::runtime_error("the disk is full");
    co_return true;
}

QCoro::Task<> chained(std::shared_ptr<int> steps, bool fail) {
    // A throw from waitThen passes through here and skips the second step: a chain counts 2 when
    // it succeeds and 1 when it fails.
    const bool done = co_await waitThen(steps, fail);
    if (done)
        ++*steps;
}

void startFromAFrameThatEnds(const std::shared_ptr<int> &steps, bool fail, bool chain) {
    if (chain)
        startDetached(chained(steps, fail), "Saving the queue");
    else
        startDetached(waitThen(steps, fail), "Saving the queue");
}

} // namespace

class TestDetachedTask : public QObject {
    Q_OBJECT

private slots:
    void runsToTheEndAfterItsStarterReturned_data() {
        QTest::addColumn<bool>("chain");
        QTest::addColumn<bool>("fail");
        QTest::addColumn<int>("steps");
        QTest::newRow("one coroutine") << false << false << 1;
        QTest::newRow("a coroutine awaiting another") << true << false << 2;
        QTest::newRow("one coroutine that fails") << false << true << 1;
        QTest::newRow("a failure inside a chain") << true << true << 1;
    }

    void runsToTheEndAfterItsStarterReturned() {
        QFETCH(bool, chain);
        QFETCH(bool, fail);
        QFETCH(int, steps);
        // Qt Test fails the case if an expected message never comes, so these rows also check that
        // the failure is logged.
        if (fail)
            QTest::ignoreMessage(QtWarningMsg, "Saving the queue failed: the disk is full");
        auto counted = std::make_shared<int>(0);
        startFromAFrameThatEnds(counted, fail, chain);
        // Still 0, because the work is suspended in its sleep and the event loop has not run
        // since.
        QCOMPARE(*counted, 0);
        // The wrapper keeps the last reference to the work's frame: once it is done, only
        // this test holds the counter.
        QTRY_COMPARE(counted.use_count(), 1L);
        QCOMPARE(*counted, steps);
    }
};

OSTREL_TEST_GUILESS_MAIN(TestDetachedTask)
#include "tst_detached_task.moc"
