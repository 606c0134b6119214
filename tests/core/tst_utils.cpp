/*
 * Checks small helpers with fixed inputs: duration and date texts, the width at which the layout
 * counts as expanded, and the message for an empty field. The last two tests drive a
 * SnackbarPresenter without any visible snackbar, so the test itself calls exitFinished() to
 * report that a message has left.
 */
#include "core/responsive.h"
#include "core/utils.h"
#include "core/widgets/field_validation.h"
#include "core/widgets/snackbar_presenter.h"
#include "support/test_suite.h"

#include <QSignalSpy>
#include <QTest>

using namespace ostrel;
using namespace std::chrono_literals;

class TestUtils : public QObject {
    Q_OBJECT
private slots:
    void formatDuration_data() {
        QTest::addColumn<qint64>("microseconds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << qint64(0) << "0:00";
        QTest::newRow("75 s") << qint64(75'000'000) << "1:15";
        QTest::newRow("59:59") << qint64((59 * 60 + 59) * 1'000'000LL) << "59:59";
        // From 3600 s on an hour part appears, and the minutes are then padded to two digits.
        QTest::newRow("one hour") << qint64(3600'000'000LL) << "1:00:00";
        // 3725.9 s must give 1:02:05: the part below a second is cut off, not rounded up to 06.
        QTest::newRow("fractions dropped")
            << qint64((3600 + 120 + 5) * 1'000'000LL + 900'000) << "1:02:05";
        QTest::newRow("ten hours") << qint64(36000'000'000LL) << "10:00:00";
    }
    void formatDuration() {
        QFETCH(qint64, microseconds);
        QFETCH(QString, expected);
        // The qualifier is needed because this slot has the same name and would hide the function
        // under test.
        QCOMPARE(ostrel::formatDuration(std::chrono::microseconds(microseconds)), expected);
    }

    void formatDates_data() {
        QTest::addColumn<QDateTime>("dateTime");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("dateTime_");
        QTest::newRow("padded day and month")
            << QDateTime(QDate(2024, 3, 7), QTime(9, 5, 59)) << "07.03.2024"
            << "07.03.2024 09:05";
        QTest::newRow("late evening")
            << QDateTime(QDate(1999, 12, 31), QTime(23, 59)) << "31.12.1999"
            << "31.12.1999 23:59";
        // Day and month are padded to two digits, but the year 999 stays at three.
        QTest::newRow("short year unpadded")
            << QDateTime(QDate(999, 1, 1), QTime(0, 0)) << "01.01.999"
            << "01.01.999 00:00";
    }
    void formatDates() {
        QFETCH(QDateTime, dateTime);
        QFETCH(QString, date);
        QFETCH(QString, dateTime_);
        QCOMPARE(formatDate(dateTime), date);
        QCOMPARE(formatDateTime(dateTime), dateTime_);
    }

    void breakpoint() {
        QVERIFY(!isExpanded(1023));
        // A fractional width just below the limit must not be rounded up to 1024.
        QVERIFY(!isExpanded(1023.9));
        QVERIFY(isExpanded(1024));
    }

    void missingField_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << ""
                               << "Email is missing";
        QTest::newRow("only spaces") << "   \t"
                                     << "Email is missing";
        // Spaces around real text do not make the field missing, so the message is empty.
        QTest::newRow("word with spaces") << "  ada@example.com "
                                          << "";
    }
    void missingField() {
        QFETCH(QString, text);
        QFETCH(QString, message);
        QCOMPARE(missingFieldMessage(QStringLiteral("Email"), text), message);
    }

    void snackbarReplacesInsteadOfQueueing() {
        SnackbarPresenter presenter;
        presenter.show(QStringLiteral("first"));
        QVERIFY(presenter.isShown());
        QCOMPARE(presenter.message(), QStringLiteral("first"));

        // While "first" is showing, a new message starts its exit and waits. Only the newest
        // waits, so "third" takes the place of "second", which is never shown.
        presenter.show(QStringLiteral("second"));
        presenter.show(QStringLiteral("third"));
        QVERIFY(!presenter.isShown()); // the first leaves
        presenter.exitFinished();
        QVERIFY(presenter.isShown());
        QCOMPARE(presenter.message(), QStringLiteral("third"));
        // With nothing waiting, the last text stays in place.
        presenter.exitFinished(); // nothing left waiting
        QCOMPARE(presenter.message(), QStringLiteral("third"));
    }

    void snackbarHidesAfterFourSeconds() {
        SnackbarPresenter presenter;
        presenter.show(QStringLiteral("hello"));
        // The message must still be there after 3.8 s and then has up to one more second to go, so
        // the 4 s limit is checked with some tolerance.
        QTest::qWait(3800);
        QVERIFY(presenter.isShown());
        QTRY_VERIFY_WITH_TIMEOUT(!presenter.isShown(), 1000);
    }
};

OSTREL_TEST_MAIN(TestUtils)
#include "tst_utils.moc"
