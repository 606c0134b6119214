// Work handed to a worker thread runs there and comes back to the thread that waited for
// it, with its value or with what it threw, as it was thrown.
#include "core/json/json_read.h"
#include "core/state/blocking_wait.h"
#include "core/state/on_worker_thread.h"
#include "support/test_suite.h"

#include <QTest>
#include <QThread>

using namespace ostrel;

namespace {

enum class Ending { Value, DataFormat, Other };

// Carries what one run observed back to the test, which does the comparing on its own thread.
struct Seen {
    // Stays null unless the work really ran.
    QThread *workedOn = nullptr;
    QThread *resumedOn = nullptr;
    QString outcome;
};

QCoro::Task<Seen> handOver(Ending ending) {
    Seen seen;
    // The work writes into seen by reference. That holds because seen lives in this coroutine's
    // frame, which stays suspended at the co_await until the work has ended.
    std::function<int()> work = [&seen, ending] {
        seen.workedOn = QThread::currentThread();
        if (ending == Ending::DataFormat)
            throw DataFormatError(QStringLiteral("Each song of a page must be an object."));
        if (ending == Ending::Other)
            throw std::runtime_error("no memory");
        return 42;
    };
    try {
        const int value = co_await onWorkerThread(std::move(work));
        seen.outcome = QString::number(value);
    } catch (const DataFormatError &error) {
        // The prefix records which handler caught the error: a DataFormatError that lost its type
        // on the way would show up as "exception: " instead.
        seen.outcome = QStringLiteral("DataFormatError: ") + QString::fromUtf8(error.what());
    } catch (const std::exception &error) {
        seen.outcome = QStringLiteral("exception: ") + QString::fromUtf8(error.what());
    }
    // Placed after the handlers, so the resuming thread is recorded for a value and for both kinds
    // of error.
    seen.resumedOn = QThread::currentThread();
    co_return seen;
}

} // namespace

class TestOnWorkerThread : public QObject {
    Q_OBJECT
private slots:
    void comesBackToTheWaitingThread_data() {
        QTest::addColumn<Ending>("ending");
        QTest::addColumn<QString>("outcome");

        QTest::newRow("a value") << Ending::Value << "42";
        QTest::newRow("a data format error keeps its type and text")
            << Ending::DataFormat << "DataFormatError: Each song of a page must be an object.";
        QTest::newRow("any other exception") << Ending::Other << "exception: no memory";
    }
    void comesBackToTheWaitingThread() {
        QFETCH(Ending, ending);
        QFETCH(QString, outcome);
        const Seen seen = blockingWait(handOver(ending));
        QCOMPARE(seen.outcome, outcome);
        // A null pointer would also differ from the current thread, so this must hold before the
        // next check means anything.
        QVERIFY(seen.workedOn);
        QVERIFY(seen.workedOn != QThread::currentThread());
        QCOMPARE(seen.resumedOn, QThread::currentThread());
    }
};

OSTREL_TEST_MAIN(TestOnWorkerThread)
#include "tst_on_worker_thread.moc"
