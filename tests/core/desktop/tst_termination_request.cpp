// SIGTERM reaches the program as a signal on its event loop, any number of times, and
// the default reaction (the end of the process) comes back once the hook is gone.
#include "core/desktop/termination_request.h"
#include "support/test_suite.h"

#include <QSignalSpy>
#include <QTest>

#include <csignal>

using namespace ostrel;

class TestTerminationRequest : public QObject {
    Q_OBJECT
private slots:
    void sigtermBecomesASignalOnTheLoop() {
        auto request = std::make_unique<TerminationRequest>();
        QVERIFY(request->isActive());
        QSignalSpy spy(request.get(), &TerminationRequest::requested);
        QCOMPARE(::raise(SIGTERM), 0);
        // Nothing happens inside the handler itself; the loop delivers it.
        QCOMPARE(spy.size(), 0);
        QTRY_COMPARE(spy.size(), 1);
        QCOMPARE(::raise(SIGTERM), 0);
        QTRY_COMPARE(spy.size(), 2);

        request.reset();
        struct sigaction now {};
        QCOMPARE(::sigaction(SIGTERM, nullptr, &now), 0);
        QVERIFY(now.sa_handler == SIG_DFL);
        // A second hook in the same run works as the first did.
        TerminationRequest again;
        QVERIFY(again.isActive());
        QSignalSpy spyAgain(&again, &TerminationRequest::requested);
        QCOMPARE(::raise(SIGTERM), 0);
        QTRY_COMPARE(spyAgain.size(), 1);
    }
};

OSTREL_TEST_MAIN(TestTerminationRequest)
#include "tst_termination_request.moc"
