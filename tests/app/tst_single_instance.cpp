// One running copy per profile folder: a later start of the same profile raises the
// running copy and is told to exit, another profile runs beside it, and the profile is
// free again once its copy ended.
#include "app/single_instance.h"
#include "support/test_suite.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace ostrel;

class TestSingleInstance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void laterStarts_data() {
        QTest::addColumn<QString>("secondProfile"); // "same", "other" or "same, after the first"
        QTest::addColumn<bool>("secondRuns");
        QTest::addColumn<int>("raises");

        QTest::newRow("the same profile: the running copy is raised, the later one exits")
            << "same" << false << 1;
        QTest::newRow("the same profile through another spelling of its path")
            << "same/../same" << false << 1;
        QTest::newRow("another profile runs beside it") << "other" << true << 0;
        QTest::newRow("the same profile after the first copy ended") << "after" << true << 0;
    }

    void laterStarts() {
        QFETCH(QString, secondProfile);
        QFETCH(bool, secondRuns);
        QFETCH(int, raises);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString same = root.filePath("same");

        int raised = 0;
        auto first = std::make_unique<SingleInstance>(same);
        QVERIFY(first->claim([&raised] { ++raised; }));

        QString folder = same;
        if (secondProfile == "other")
            folder = root.filePath("other");
        else if (secondProfile == "after")
            first.reset();
        else if (secondProfile != "same")
            folder = root.filePath(secondProfile);
        int secondRaised = 0;
        SingleInstance second(folder);
        QCOMPARE(second.claim([&secondRaised] { ++secondRaised; }), secondRuns);
        if (raises > 0)
            QTRY_COMPARE(raised, raises);
        QTest::qWait(100);
        QCOMPARE(raised, raises);
        QCOMPARE(secondRaised, 0);
    }
};

OSTREL_TEST_MAIN(TestSingleInstance)

#include "tst_single_instance.moc"
