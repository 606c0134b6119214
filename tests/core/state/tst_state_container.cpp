/*
 * Drives a StateContainer through creation, watching, rebuilding, overriding and disposal, using
 * small holders defined here. The synchronous holders append their builds and disposals to the
 * shared events list, and each lifecycle row pairs a scenario with the log it should leave. The
 * asynchronous holders settle on the event loop, so their tests poll, wait or block until a result
 * arrives. The log and the statics of Slow are shared by the whole program, so init() has to reset
 * them before each case.
 */
#include "core/state/blocking_wait.h"
#include "core/state/state_container.h"
#include "support/test_suite.h"

#include <QCoro/QCoroTimer>
#include <QSignalSpy>
#include <QTest>

using namespace ostrel;
using namespace std::chrono_literals;

namespace {

// Every holder below writes what happens to it here, so that a case is one expected log.
QStringList events;

// The root that Doubled and Parity watch. It is kept alive without observers, and set() lets a
// scenario change its value from outside, which makes its watchers stale.
class Source : public StateHolder<int> {
public:
    static constexpr auto kName = "sourceProvider";
    static constexpr bool kKeepAlive = true;
    void set(int value) { setState(value); }

protected:
    int build() override {
        events << QStringLiteral("build source");
        return 1;
    }
};

class Doubled : public StateHolder<int> {
public:
    static constexpr auto kName = "doubledProvider";

protected:
    int build() override {
        // Watching builds Source if it does not exist yet, so "build source" comes before "build
        // doubled 1" in the log.
        const int source = watch<Source>();
        events << QStringLiteral("build doubled %1").arg(source);
        // The value is captured by copy, so the line names the build being torn down: when Source
        // goes from 1 to 6, the log reads "dispose doubled 1" and then "build doubled 6".
        onDispose([source] { events << QStringLiteral("dispose doubled %1").arg(source); });
        return source * 2;
    }
};

class Parity : public StateHolder<QString> {
public:
    static constexpr auto kName = "parityProvider";

protected:
    QString build() override {
        // Only the selected bool counts as a dependency. Source going from 1 to 3 gives false both
        // times and causes no rebuild, while going on to 4 gives true and does.
        const bool even = watchSelect<Source>([](int value) { return value % 2 == 0; });
        events << QStringLiteral("build parity");
        return even ? QStringLiteral("even") : QStringLiteral("odd");
    }
};

class Greeting : public StateHolder<QString> {
public:
    // Makes this a keyed family: the key is handed to the constructor, and different names give
    // separate instances with their own state.
    static constexpr auto kName = "greetingProvider";
    using Key = QString;
    explicit Greeting(QString name)
        : m_name(std::move(name)) {}

protected:
    QString build() override {
        events << QStringLiteral("build greeting ") + m_name;
        // Holds its own copy of the name, so the callback does not depend on the holder's members
        // when it runs.
        onDispose([name = m_name] { events << QStringLiteral("dispose greeting ") + name; });
        return QStringLiteral("hello ") + m_name;
    }

private:
    QString m_name;
};

// Its builds are numbered: the first in a test yields 1, the next 2, so a value tells which build
// produced it.
class Slow : public AsyncNotifier<int> {
public:
    static constexpr auto kName = "slowProvider";
    static constexpr bool kKeepAlive = true;
    static inline int nextValue = 0;
    static inline std::chrono::milliseconds delay = 20ms;

protected:
    QCoro::Task<int> build() override {
        const int value = ++nextValue;
        // A build takes the delay in force when it starts. A later change of Slow::delay affects
        // only the builds that follow, which lets a test have a slow build overtaken by a quick
        // one.
        const auto wait = delay;
        events << QStringLiteral("start slow %1").arg(value);
        co_await QCoro::sleepFor(wait);
        if (value < 0)
            throw HolderError(QStringLiteral("never"));
        co_return value;
    }
};

class Failing : public AsyncNotifier<int> {
public:
    static constexpr auto kName = "failingProvider";
    static constexpr bool kKeepAlive = true;

protected:
    QCoro::Task<int> build() override {
        // Suspending first makes the error arrive from the event loop, after the read that started
        // the build has returned a loading state.
        co_await QCoro::sleepFor(1ms);
        throw HolderError(QStringLiteral("Server said no"));
    }
};

// Settles only when told to, and can be told twice in a row (a burst of replacements).
class Manual : public AsyncNotifier<int> {
public:
    static constexpr auto kName = "manualProvider";
    static constexpr bool kKeepAlive = true;

    // Both replacements happen in one call, with no return to the event loop between them, so a
    // waiter woken through the loop can only run after the second.
    void settleTwice() {
        setAsyncState(AsyncState<int>::data(1));
        setAsyncState(AsyncState<int>::data(2));
    }

protected:
    QCoro::Task<int> build() override {
        // Far longer than the test runs, so the 0 below is never the value that ends a wait.
        co_await QCoro::sleepFor(1h);
        co_return 0;
    }
};

// Stands for a holder that has no value of its own: building it throws unless the container was
// given an override.
class Unprovided : public StateHolder<int> {
public:
    static constexpr auto kName = "unprovidedProvider";
    static constexpr bool kKeepAlive = true;

protected:
    int build() override {
        throw HolderError(QStringLiteral("unprovidedProvider must be overridden"));
    }
};

using Scenario = std::function<void(StateContainer &)>;

// Gives postponed work its turn: first the queued events, then the container's pending rebuilds
// and disposals. Deferred deletes are sent explicitly at the end, because processEvents() does not
// deliver them when no event loop is running.
void settle(StateContainer &container) {
    QCoreApplication::processEvents();
    container.flush();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

Q_DECLARE_METATYPE(Scenario)

class TestStateContainer : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and each data row, so logs start empty and the
    // numbers of Slow start at 1.
    void init() {
        events.clear();
        Slow::nextValue = 0;
        Slow::delay = 20ms;
    }

    void lifecycle_data() {
        QTest::addColumn<Scenario>("scenario");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("created on first use, once") << Scenario([](StateContainer &c) {
            // The handle returned by observe() counts as an observer for as long as it lives. The
            // two reads find the existing holder and add nothing to the log.
            auto keep = c.observe<Doubled>();
            c.read<Doubled>();
            c.read<Doubled>();
        }) << QStringList{"build source", "build doubled 1"};

        QTest::newRow("auto-disposed after the last observer goes")
            << Scenario([](StateContainer &c) {
                   auto first = c.observe<Doubled>();
                   auto second = c.observe<Doubled>();
                   first.reset();
                   // Disposal is not immediate, so the scenario settles here to give a premature
                   // one the chance to show up before the "one observer left" line.
                   settle(c);
                   events << "one observer left";
                   second.reset();
                   settle(c);
                   events << QStringLiteral("exists %1").arg(c.exists<Doubled>());
               })
            << QStringList{"build source", "build doubled 1", "one observer left",
                           "dispose doubled 1", "exists 0"};

        QTest::newRow("an unobserved read does not keep a holder")
            << Scenario([](StateContainer &c) {
                   // A read builds the holder but leaves no observer behind, so the next settle
                   // disposes it. Source is built along with it and is kept alive.
                   c.read<Doubled>();
                   settle(c);
                   events << QStringLiteral("exists %1").arg(c.exists<Doubled>());
               })
            << QStringList{"build source", "build doubled 1", "dispose doubled 1", "exists 0"};

        QTest::newRow("kept alive without observers") << Scenario([](StateContainer &c) {
            c.read<Source>();
            settle(c);
            events << QStringLiteral("exists %1").arg(c.exists<Source>());
        }) << QStringList{"build source", "exists 1"};

        QTest::newRow("rebuild on a watched change disposes the old build first")
            << Scenario([](StateContainer &c) {
                   // The watcher only becomes stale on set(). Since nothing is flushed between the
                   // two calls, the value 5 is never seen by Doubled: it is rebuilt once with 6
                   // and gives 12.
                   auto keep = c.observe<Doubled>();
                   c.holder<Source>()->set(5);
                   c.holder<Source>()->set(6); // two changes, one rebuild
                   settle(c);
                   events << QStringLiteral("value %1").arg(c.read<Doubled>());
               })
            << QStringList{"build source", "build doubled 1", "dispose doubled 1",
                           "build doubled 6", "value 12"};

        QTest::newRow("a read of a stale holder rebuilds it at once")
            << Scenario([](StateContainer &c) {
                   auto keep = c.observe<Doubled>();
                   c.holder<Source>()->set(4);
                   // There is no settle before this read, so the rebuild has to happen inside it:
                   // 4 is picked up and 8 returned.
                   events << QStringLiteral("value %1").arg(c.read<Doubled>());
               })
            << QStringList{"build source", "build doubled 1", "dispose doubled 1",
                           "build doubled 4", "value 8"};

        QTest::newRow("watching a selected part rebuilds only when it changes")
            << Scenario([](StateContainer &c) {
                   auto keep = c.observe<Parity>();
                   c.holder<Source>()->set(3); // still odd
                   settle(c);
                   c.holder<Source>()->set(4);
                   settle(c);
                   events << c.read<Parity>();
               })
            << QStringList{"build source", "build parity", "build parity", "even"};

        QTest::newRow("keys compare by value") << Scenario([](StateContainer &c) {
            auto a = c.observe<Greeting>(QStringLiteral("ada"));
            // Built separately from the first key but with the same characters, so it must find
            // the same instance: "build greeting ada" is expected once.
            auto b = c.observe<Greeting>(QString::fromLatin1("ada"));
            auto other = c.observe<Greeting>(QStringLiteral("bob"));
            events << c.read<Greeting>(QStringLiteral("bob"));
        }) << QStringList{"build greeting ada", "build greeting bob", "hello bob"};

        QTest::newRow("invalidate one key rebuilds only that instance")
            << Scenario([](StateContainer &c) {
                   auto a = c.observe<Greeting>(QStringLiteral("ada"));
                   auto b = c.observe<Greeting>(QStringLiteral("bob"));
                   c.invalidate<Greeting>(QStringLiteral("bob"));
                   settle(c);
               })
            << QStringList{"build greeting ada", "build greeting bob", "dispose greeting bob",
                           "build greeting bob"};

        QTest::newRow("invalidate a whole keyed family") << Scenario([](StateContainer &c) {
            auto a = c.observe<Greeting>(QStringLiteral("ada"));
            auto b = c.observe<Greeting>(QStringLiteral("bob"));
            // The expected order is instance by instance: ada is disposed and rebuilt before bob
            // is touched.
            c.invalidateAll<Greeting>();
            settle(c);
        }) << QStringList{"build greeting ada", "build greeting bob",   "dispose greeting ada",
                          "build greeting ada", "dispose greeting bob", "build greeting bob"};

        QTest::newRow("listen sees the previous and the new state")
            << Scenario([](StateContainer &c) {
                   // The final true asks for a call at once with the current state. There is no
                   // previous state then, so the pointer is null and the line reads "none -> 1".
                   auto sub = c.listen<Source>(
                       [](const int *previous, const int &next) {
                           events << QStringLiteral("%1 -> %2")
                                         .arg(previous ? QString::number(*previous) : "none")
                                         .arg(next);
                       },
                       {}, true);
                   c.holder<Source>()->set(7);
                   sub.reset();
                   c.holder<Source>()->set(8); // no longer heard
               })
            << QStringList{"build source", "none -> 1", "1 -> 7"};

        QTest::newRow("a missing override fails with the holder's message")
            << Scenario([](StateContainer &c) {
                   // The exception thrown in build() has to come out of read() with its type and
                   // message kept.
                   try {
                       c.read<Unprovided>();
                       events << "no error";
                   } catch (const HolderError &error) {
                       events << error.message();
                   }
               })
            << QStringList{"unprovidedProvider must be overridden"};
    }

    // The inner block ends the container before the comparison. In the first row the log goes on
    // with "dispose doubled 1" after the two expected lines, so only the first two entries are
    // compared. A log that is too short fails, since mid() returns just what is there.
    void lifecycle() {
        QFETCH(Scenario, scenario);
        QFETCH(QStringList, expected);
        {
            StateContainer container;
            scenario(container);
            settle(container);
        }
        // Whatever is left is disposed with the container; only what the case expects came before.
        QCOMPARE(events.mid(0, expected.size()), expected);
    }

    // The handles go before the container, being declared after it, and no settle() follows. Both
    // dispose lines must therefore be in the log once the container's destructor is done. Their
    // order is left open.
    void disposingTheContainerDisposesEveryHolder() {
        {
            StateContainer container;
            auto keep = container.observe<Doubled>();
            auto greeting = container.observe<Greeting>(QStringLiteral("ada"));
        }
        QVERIFY(events.contains("dispose doubled 1"));
        QVERIFY(events.contains("dispose greeting ada"));
    }

    void overrideReplacesTheCreationRoutine() {
        // withState supplies the value directly, so the throwing build is bypassed. The second
        // override gets the key and returns the holder to use: the instance is still looked up as
        // "ada" but built with "ADA".
        StateContainer container(
            {Override::withState<Unprovided>(42), Override::with<Greeting>([](const QString &name) {
                 return new Greeting(name.toUpper());
             })});
        QCOMPARE(container.read<Unprovided>(), 42);
        auto keep = container.observe<Greeting>(QStringLiteral("ada"));
        QCOMPARE(container.read<Greeting>(QStringLiteral("ada")), QStringLiteral("hello ADA"));
    }

    void asyncBuildGoesThroughLoadingToData() {
        StateContainer container;
        // The event loop has not run since the build started, so the state must still be loading
        // and empty.
        const auto &first = container.read<Slow>();
        QVERIFY(first.isLoading());
        QVERIFY(!first.hasValue());
        QTRY_VERIFY(!container.read<Slow>().isLoading());
        QCOMPARE(*container.read<Slow>().value(), 1);
    }

    void rebuildingKeepsTheLastValueBesideLoading() {
        StateContainer container;
        QTRY_VERIFY(container.read<Slow>().hasValue());
        // The read below starts build 2, whose state is loading but still carries the 1 of build 1
        // until 2 arrives.
        container.invalidate<Slow>();
        const auto &state = container.read<Slow>();
        QVERIFY(state.isLoading());
        QCOMPARE(*state.value(), 1);
        QTRY_COMPARE(*container.read<Slow>().value(), 2);
    }

    // Build 1 needs 200 ms and build 2 only 10 ms, so the older result comes due last. If it were
    // written, seen would hold 2 and then 1.
    void supersededAsyncBuildNeverWritesItsResult() {
        StateContainer container;
        Slow::delay = 200ms;
        container.read<Slow>(); // build 1, slow
        Slow::delay = 10ms;
        container.invalidate<Slow>();
        container.read<Slow>(); // build 2, fast: finishes first
        QList<int> seen;
        auto sub =
            container.listen<Slow>([&](const AsyncState<int> *, const AsyncState<int> &next) {
                // Loading states may carry an older value, so only settled ones are recorded.
                if (next.hasValue() && !next.isLoading())
                    seen << *next.value();
            });
        // Long enough to pass the end of build 1 as well, which is when a stale write would
        // happen.
        QTest::qWait(350);
        QCOMPARE(seen, QList<int>{2});
        QCOMPARE(*container.read<Slow>().value(), 2);
    }

    void refreshRebuildsAndAwaitsTheNewValue() {
        StateContainer container;
        QTRY_VERIFY(container.read<Slow>().hasValue());
        // Blocks until the build started by refresh() has settled. The value must be 2, not the 1
        // that was already there, and the log must show that build 2 started exactly once.
        const int value = ostrel::blockingWait(container.refresh<Slow>());
        QCOMPARE(value, 2);
        QCOMPARE(events.count(QStringLiteral("start slow 2")), 1);
    }

    void failedAsyncBuildLeavesTheHolderInError() {
        StateContainer container;
        QTRY_VERIFY(!container.read<Failing>().isLoading());
        QVERIFY(container.read<Failing>().hasError());
        QCOMPARE(container.read<Failing>().errorMessage(), QStringLiteral("Server said no"));
        bool threw = false;
        try {
            // Refreshing runs the build again, and its failure reaches the caller as an exception,
            // not only as an error state.
            ostrel::blockingWait(container.refresh<Failing>());
        } catch (const HolderError &error) {
            threw = error.message() == QStringLiteral("Server said no");
        }
        QVERIFY(threw);
    }

    void liveGuardTellsWhetherTheHolderIsStillLive() {
        StateContainer container;
        // Declared outside the block so that it outlives the observer and, after the settle below,
        // the holder it was taken from.
        LiveGuard guard;
        {
            auto keep = container.observe<Doubled>();
            guard = container.holder<Doubled>()->liveGuard();
            QVERIFY(guard.isLive());
            QVERIFY(guard.isCurrentBuild());
            // Makes Doubled stale, and the flush rebuilds it in place: the holder stays live, but
            // the guard belongs to the earlier build.
            container.holder<Source>()->set(3);
            container.flush();
            QVERIFY(guard.isLive());
            QVERIFY(!guard.isCurrentBuild()); // rebuilt since
        }
        settle(container);
        QVERIFY(!guard.isLive());
    }

    // A wait for a settled value ends once, whatever follows it: a burst of replacements
    // must not resume it again after it ended, and the end of the holder must not leave it
    // waiting forever.
    void waitingForAValue_data() {
        QTest::addColumn<bool>("containerGoesAway");
        QTest::newRow("two replacements before the waiter runs") << false;
        QTest::newRow("the holder ends while waited on") << true;
    }
    void waitingForAValue() {
        QFETCH(bool, containerGoesAway);
        // Held by pointer so that a timer can destroy the container while the wait is still going
        // on.
        auto container = std::make_unique<StateContainer>();
        // The wait is begun here, but the zero timers below fire only once blockingWait runs the
        // event loop, so they always act on a wait in progress.
        QCoro::Task<int> refreshed = container->refresh<Manual>();
        QVERIFY(container->read<Manual>().isLoading());
        if (containerGoesAway)
            QTimer::singleShot(0, [&container] { container.reset(); });
        else
            QTimer::singleShot(0, [&container] { container->holder<Manual>()->settleTwice(); });
        std::optional<int> value;
        QString error;
        try {
            value = ostrel::blockingWait(std::move(refreshed));
        } catch (const HolderError &holderError) {
            error = holderError.message();
        }
        // Whatever the burst queued runs now, after the wait is over and its frame is gone.
        QTest::qWait(20);
        if (containerGoesAway) {
            // Disposal ends the wait with an error that names the holder.
            QCOMPARE(error, QStringLiteral("manualProvider was disposed"));
        } else {
            // The waiter gets the latest value of the burst, not the 1 that first settled the
            // state.
            QCOMPARE(value, std::optional<int>(2));
            QCOMPARE(*container->read<Manual>().value(), 2);
        }
    }
};

OSTREL_TEST_MAIN(TestStateContainer)
#include "tst_state_container.moc"
