// The main of a suite (see test_suite.h): `suite TestClass [QtTest arguments]`.
#include "support/test_suite.h"

#include <QByteArray>
#include <QMap>

#include <cstdio>
#include <vector>

namespace ostrel::testing {

namespace {

QMap<QByteArray, SuiteTestMain> &suiteTests() {
    // Filled while the suite's files initialise, before main.
    static QMap<QByteArray, SuiteTestMain> tests;
    return tests;
}

} // namespace

bool registerSuiteTest(const char *name, SuiteTestMain main) {
    suiteTests().insert(QByteArray(name), main);
    return true;
}

int runSuite(int argc, char *argv[]) {
    const auto found = argc > 1 ? suiteTests().constFind(QByteArray(argv[1])) : suiteTests().cend();
    if (found == suiteTests().cend()) {
        std::fprintf(stderr, "Usage: %s <test class> [QtTest arguments]\nTest classes:\n",
                     argc > 0 ? argv[0] : "suite");
        for (auto it = suiteTests().cbegin(); it != suiteTests().cend(); ++it)
            std::fprintf(stderr, "  %s\n", it.key().constData());
        return 2;
    }
    // The class's own run sees the program and the arguments after the class's name.
    std::vector<char *> arguments{argv[0]};
    for (int i = 2; i < argc; ++i)
        arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    return found.value()(int(arguments.size()) - 1, arguments.data());
}

} // namespace ostrel::testing

int main(int argc, char *argv[]) {
    return ostrel::testing::runSuite(argc, argv);
}
