/*
 * Checks that the local repositories cannot be read until a container supplies them, that the
 * preference store keeps its values on disk and copes with a damaged file, and how the profile
 * folder is chosen. The store tests work on a file in a temporary folder and block on each
 * asynchronous call before going on. They then open a second store on the same path, so that what
 * they compare has been through the file.
 */
#include "app/startup.h"
#include "core/preferences/file_preference_store.h"
#include "core/state/blocking_wait.h"
#include "features/auth/repositories/auth_local_repository.h"
#include "features/remote/repositories/remote_local_repository.h"
#include "features/songs/repositories/songs_local_repository.h"
#include "support/test_suite.h"
#include "testkit/log_capture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace ostrel;

class TestStartup : public QObject {
    Q_OBJECT

    template <class H> QString readError(StateContainer &container) {
        // The outcome of the read becomes text: the message of a HolderError, or an empty string
        // when the read succeeds. A missing exception therefore shows up as a failed comparison,
        // while other exception types leave the function.
        try {
            container.read<H>();
        } catch (const HolderError &error) {
            return error.message();
        }
        return QString();
    }

private slots:
    void localStoresMustBeOverridden() {
        // Built without overrides, unlike the container from makeRootContainer, so each of the
        // three reads has to throw.
        StateContainer bare;
        QCOMPARE(readError<AuthLocalRepositoryProvider>(bare),
                 QStringLiteral("authLocalRepositoryProvider must be overridden"));
        QCOMPARE(readError<SongsLocalRepositoryProvider>(bare),
                 QStringLiteral("songsLocalRepositoryProvider must be overridden"));
        QCOMPARE(readError<RemoteLocalRepositoryProvider>(bare),
                 QStringLiteral("remoteLocalRepositoryProvider must be overridden"));
    }

    void rootContainerHandsTheStoreToTheLocalRepositories() {
        // Declared first so that it is destroyed last: the folder is removed after the container
        // and the store are released.
        QTemporaryDir profile;
        auto store =
            ostrel::blockingWait(FilePreferenceStore::open(profile.filePath("preferences.json")));
        auto container = makeRootContainer(store);
        QVERIFY(container->read<AuthLocalRepositoryProvider>());
        QVERIFY(container->read<SongsLocalRepositoryProvider>());
        QVERIFY(container->read<RemoteLocalRepositoryProvider>());
    }

    void preferencesAreVisibleAtOnceAndPersisted() {
        QTemporaryDir profile;
        const QString path = profile.filePath("preferences.json");
        {
            // The inner scope releases this store before the path is opened again below.
            auto store = ostrel::blockingWait(FilePreferenceStore::open(path));
            QVERIFY(!store->getString("k"));
            // The task is held back so that the next read runs before anything waits for it, and
            // only then is it moved into blockingWait.
            auto write = store->setString("k", "v");
            QCOMPARE(*store->getString("k"), QStringLiteral("v")); // before the write completes
            QVERIFY(ostrel::blockingWait(std::move(write)));
            // The comma inside the second item matters: a list stored as text joined by commas
            // would come back as three items.
            QVERIFY(ostrel::blockingWait(store->setStringList("list", {"a", "b,c"})));
            // Written and then removed, so that its absence after reopening shows that the removal
            // reached the file too.
            QVERIFY(ostrel::blockingWait(store->setString("gone", "x")));
            QVERIFY(ostrel::blockingWait(store->remove("gone")));
        }
        auto reopened = ostrel::blockingWait(FilePreferenceStore::open(path));
        QCOMPARE(*reopened->getString("k"), QStringLiteral("v"));
        QCOMPARE(*reopened->getStringList("list"), (QStringList{"a", "b,c"}));
        QVERIFY(!reopened->getString("gone"));
        QVERIFY(!reopened->getString("list")); // a list is not a text
        // Masks the permissions down to two read bits and expects neither to be set: the group and
        // other users must not read the file.
        QCOMPARE(QFile(path).permissions() & (QFile::ReadOther | QFile::ReadGroup),
                 QFile::Permissions());
    }

    // A file that cannot be parsed is kept aside, byte for byte, and never written over.
    void damagedPreferencesStartEmpty_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << QByteArray("{not json");
        QTest::newRow("cut short") << QByteArray("{\"x-auth-token\":\"v1.abc\",\"device-id\":\"0f");
        // This one is well-formed JSON, but an array at the top level counts as damage as well.
        QTest::newRow("an array") << QByteArray("[\"x-auth-token\"]");
        QTest::newRow("empty") << QByteArray();
        // The length is given because the first byte is NUL, where the conversion from a plain C
        // string would stop.
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe{", 4);
    }
    void damagedPreferencesStartEmpty() {
        QFETCH(QByteArray, content);
        QTemporaryDir profile;
        const QString path = profile.filePath("preferences.json");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        // Set up before the store is opened, so that the line logged about the damage is caught.
        ostrel::testkit::LogCapture log({QStringLiteral("Preferences")});
        auto store = ostrel::blockingWait(FilePreferenceStore::open(path));
        QVERIFY(!store->getString("x"));
        QCOMPARE(log.lines().size(), 1);

        const QStringList aside =
            QDir(profile.path()).entryList({QStringLiteral("preferences.json.damaged-*")});
        QCOMPARE(aside.size(), 1);
        QVERIFY2(QRegularExpression(QStringLiteral("^preferences\\.json\\.damaged-\\d{8}T\\d{6}Z$"))
                     .match(aside.first())
                     .hasMatch(),
                 qPrintable(aside.first()));
        QVERIFY2(log.lines().first().contains(profile.filePath(aside.first())),
                 qPrintable(log.lines().first()));
        // An unreadable file yields a marker text. With empty bytes instead, the row with empty
        // content would pass even if the kept copy could not be opened.
        const auto read = [](const QString &name) {
            QFile f(name);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
        };
        QCOMPARE(read(profile.filePath(aside.first())), content);

        // The first write makes a fresh file and leaves the damaged one alone.
        QVERIFY(ostrel::blockingWait(store->setString("device-id", "abc")));
        QCOMPARE(read(profile.filePath(aside.first())), content);
        auto reopened = ostrel::blockingWait(FilePreferenceStore::open(path));
        QCOMPARE(reopened->getString("device-id"), std::optional<QString>("abc"));
    }

    void profileFolderChoice() {
        QCOMPARE(profileFolder({"ostrel", "--profile", "/tmp/a"}), QStringLiteral("/tmp/a"));
        // Set for one call only; with the variable removed again, the last call must find a folder
        // by itself.
        qputenv("OSTREL_PROFILE", "/tmp/b");
        QCOMPARE(profileFolder({"ostrel"}), QStringLiteral("/tmp/b"));
        qunsetenv("OSTREL_PROFILE");
        QVERIFY(!profileFolder({"ostrel"}).isEmpty());
    }
};

OSTREL_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
