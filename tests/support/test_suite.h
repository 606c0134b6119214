#pragma once

// The tests of one folder are built into one executable, a suite, which runs the test class
// named by its first argument in a process of its own: one link and one moc pass for the folder
// instead of one per test, and each test still starts from a fresh process. A test of a suite
// ends with OSTREL_TEST_MAIN or OSTREL_TEST_GUILESS_MAIN where a lone test has QTEST_MAIN or
// QTEST_GUILESS_MAIN; they build the same application and run the class the same way.

#include <QTest>

namespace ostrel::testing {

using SuiteTestMain = int (*)(int argc, char *argv[]);

// Makes the class `name` runnable by the suite's main; true, so that it can set a constant.
bool registerSuiteTest(const char *name, SuiteTestMain main);

// Runs the class named by argv[1] with the arguments after it; lists the classes without one.
int runSuite(int argc, char *argv[]);

} // namespace ostrel::testing

#define OSTREL_SUITE_TEST_WRAPPER(TestObject, ...)                                                 \
    namespace {                                                                                    \
    int ostrelSuiteTestMain(int argc, char *argv[]) {                                              \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                         \
        __VA_ARGS__                                                                                \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }                                                                                              \
    [[maybe_unused]] const bool ostrelSuiteTestRegistered =                                        \
        ostrel::testing::registerSuiteTest(#TestObject, &ostrelSuiteTestMain);                     \
    }

#define OSTREL_TEST_MAIN(TestObject) OSTREL_SUITE_TEST_WRAPPER(TestObject, QTEST_MAIN_SETUP())
#define OSTREL_TEST_GUILESS_MAIN(TestObject)                                                       \
    OSTREL_SUITE_TEST_WRAPPER(TestObject, QTEST_QAPP_SETUP(QCoreApplication))
