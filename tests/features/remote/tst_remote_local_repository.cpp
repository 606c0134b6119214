/*
 * Checks that a device id is created on first use, stored in the profile's preferences and found
 * again after a restart, and that separate profiles get separate ids. Each test keeps its
 * FilePreferenceStore in a temporary directory, so a new directory stands for a new installation
 * and reopening the same directory stands for a new start.
 */
#include "core/preferences/file_preference_store.h"
#include "core/state/blocking_wait.h"
#include "features/remote/repositories/remote_local_repository.h"
#include "support/test_suite.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace ostrel;

namespace {

std::shared_ptr<FilePreferenceStore> openProfile(const QTemporaryDir &profile) {
    return blockingWait(
        FilePreferenceStore::open(profile.filePath(QStringLiteral("preferences.json"))));
}

} // namespace

class TestRemoteLocalRepository : public QObject {
    Q_OBJECT
private slots:
    void anIdIsMadeOnceAndKeptAcrossStarts() {
        QTemporaryDir profile;
        auto store = openProfile(profile);
        const QString id = RemoteLocalRepository(store).deviceId();
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(id).hasMatch(),
                 qPrintable(id));
        QCOMPARE(store->getString(QStringLiteral("device-id")), std::optional<QString>(id));
        // A second repository over the same store has to find the stored id instead of making
        // another one.
        QCOMPARE(RemoteLocalRepository(store).deviceId(), id);

        // The next start reads the file that the first one wrote.
        QTRY_VERIFY(QFile(store->filePath()).exists());
        // Lets go of the first store, so the id compared next has to come from what openProfile()
        // reads back.
        store.reset();
        QCOMPARE(RemoteLocalRepository(openProfile(profile)).deviceId(), id);
    }

    void everyInstallationHasItsOwnId() {
        QSet<QString> ids;
        QSet<QChar> digits;
        for (int i = 0; i < 64; ++i) {
            QTemporaryDir profile;
            const QString id = RemoteLocalRepository(openProfile(profile)).deviceId();
            QCOMPARE(id.size(), 32); // bytes below 0x10 keep their leading zero
            ids.insert(id);
            for (QChar c : id)
                digits.insert(c);
        }
        // The set drops duplicates, so 64 entries mean that no two profiles got the same id.
        QCOMPARE(ids.size(), 64);
        // Every hex digit shows up somewhere in 2,048 random digits; a stuck nibble would not.
        QCOMPARE(digits.size(), 16);
    }
};

OSTREL_TEST_MAIN(TestRemoteLocalRepository)
#include "tst_remote_local_repository.moc"
