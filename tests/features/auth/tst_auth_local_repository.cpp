/*
 * Stores, replaces, removes and damages the sign-in token, and checks what can be read back. The
 * repository passes a token through a protector whose key lives in a key file, and the protected
 * text goes into a preferences file under one name. The two files have separate paths, so a test
 * can tamper with either. To act as a later run, a test opens a new store and a new protector on
 * the same paths, which leaves the files as the sole source of the answer.
 */
#include "core/preferences/file_preference_store.h"
#include "core/state/blocking_wait.h"
#include "features/auth/repositories/auth_local_repository.h"
#include "support/test_suite.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace ostrel;

namespace {

// The name under which the repository keeps the protected token. The tests use it to read and
// overwrite the stored text behind the repository's back.
const QString kKey = QStringLiteral("x-auth-token");

// The members initialise in this order and depend on it: the folder gives the paths, the paths
// open the store, and the repository takes the store. Moving one up would use a member that is not
// built yet.
struct Fixture {
    QTemporaryDir dir;
    // Neither `user-data/Ostrel` nor `profile` exists in the new temporary folder, so the code
    // under test has to create the folders itself.
    QString keyPath = dir.filePath(QStringLiteral("user-data/Ostrel/protection.key"));
    QString preferencesPath = dir.filePath(QStringLiteral("profile/preferences.json"));
    // Shared with the repository, so the tests see the raw stored text through the same store.
    std::shared_ptr<FilePreferenceStore> store =
        blockingWait(FilePreferenceStore::open(preferencesPath));
    AuthLocalRepository repository{store, std::make_shared<KeyFileProtector>(keyPath)};

    // A file that cannot be opened reads as empty, so a check that something is not in it needs a
    // second check that the file has content.
    QByteArray fileOnDisk() const {
        QFile file(preferencesPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

} // namespace

class TestAuthLocalRepository : public QObject {
    Q_OBJECT
private slots:
    // A sequence of operations ("set:<token>", "remove") and what getToken gives after it.
    void tokenLifecycle_data() {
        QTest::addColumn<QStringList>("steps");
        // The marker keeps "no token" apart from the empty token, which a plain QString column
        // could not do.
        QTest::addColumn<QString>("expected"); // "<absent>" for none
        QTest::newRow("nothing stored") << QStringList{} << "<absent>";
        QTest::newRow("a token") << QStringList{"set:abc"} << "abc";
        // "set:" with its four characters cut off leaves an empty string, which must come back as
        // a present but empty token.
        QTest::newRow("an empty token is a token") << QStringList{"set:"} << "";
        QTest::newRow("removed") << QStringList{"set:abc", "remove"} << "<absent>";
        QTest::newRow("replaced") << QStringList{"set:abc", "set:def"} << "def";
        QTest::newRow("set after remove") << QStringList{"set:abc", "remove", "set:xyz"} << "xyz";
        QTest::newRow("non-ASCII token") << QStringList{QStringLiteral("set:t\u00F8k\u20AC")}
                                         << QStringLiteral("t\u00F8k\u20AC");
    }
    void tokenLifecycle() {
        QFETCH(QStringList, steps);
        QFETCH(QString, expected);
        Fixture f;
        for (const QString &step : steps) {
            // "set:abc" stores "abc", the text from position 4 on. A step without the prefix
            // counts as a removal.
            if (step.startsWith(QLatin1String("set:")))
                blockingWait(f.repository.setToken(step.mid(4)));
            else
                blockingWait(f.repository.removeToken());
        }
        const std::optional<QString> token = f.repository.getToken();
        if (expected == QLatin1String("<absent>")) {
            // The repository also gives no token when a stored value is unreadable, so the store
            // is asked as well to prove that the value is really gone.
            QVERIFY(!token);
            QVERIFY(!f.store->getString(kKey));
        } else {
            QVERIFY(token);
            QCOMPARE(*token, expected);
        }

        // A later run (new store and repository over the same files) sees the same.
        auto reopened = blockingWait(FilePreferenceStore::open(f.preferencesPath));
        AuthLocalRepository again(reopened, std::make_shared<KeyFileProtector>(f.keyPath));
        // Compares the optionals themselves, which covers both the absent and the present case.
        QCOMPARE(again.getToken(), token);
    }

    void newTokenIsReadableBeforeTheWriteFinishes() {
        Fixture f;
        // A QCoro task starts running when it is called, so setToken has already run up to its
        // first suspension here. By then the new token must be what getToken gives.
        QCoro::Task<bool> write = f.repository.setToken(QStringLiteral("fresh"));
        QCOMPARE(f.repository.getToken(), std::optional<QString>(QStringLiteral("fresh")));
        // Finishes the write while the store and the folder it uses still exist; both go with the
        // fixture at the end of the test.
        blockingWait(std::move(write));
    }

    void tokenIsNeverStoredInTheClear() {
        Fixture f;
        const QString token = QStringLiteral("s3cr3t-token-value");
        blockingWait(f.repository.setToken(token));
        // A missing value becomes an empty string and fails the next check, instead of slipping
        // through the negative checks after it.
        const QString stored = f.store->getString(kKey).value_or(QString());
        QVERIFY(!stored.isEmpty());
        QVERIFY(!stored.contains(token));
        // Base64 is mere encoding, so finding the token in that form would be as bad as finding it
        // in plain text.
        QVERIFY(!stored.contains(QString::fromLatin1(token.toUtf8().toBase64())));
        QVERIFY(!f.fileOnDisk().contains(token.toUtf8()));
        // Shows that the file was really written and read. An empty result would have passed the
        // check before this one.
        QVERIFY(f.fileOnDisk().contains(stored.toUtf8()));
        // Same token twice: a fresh nonce each time.
        blockingWait(f.repository.setToken(token));
        QVERIFY(f.store->getString(kKey).value_or(QString()) != stored);
        // Only the owner may read the key.
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                QFileDevice::WriteOther | QFileDevice::ExeOther;
        // The mask drops the owner's bits: owner read and write leaves nothing, while a group read
        // bit would remain and fail the comparison.
        QCOMPARE(QFile::permissions(f.keyPath) & others, QFileDevice::Permissions());
    }

    // Stored values that cannot be unprotected read as no token.
    void unreadableValueIsNoToken_data() {
        QTest::addColumn<QString>("tampering");
        QTest::newRow("a byte of the cipher text flipped") << "flip";
        QTest::newRow("cut short") << "truncate";
        QTest::newRow("the token in the clear") << "clear";
        QTest::newRow("empty value") << "empty";
        QTest::newRow("not base64") << "garbage";
        QTest::newRow("protected with another key") << "other-key";
        QTest::newRow("key file deleted") << "no-key";
    }
    void unreadableValueIsNoToken() {
        QFETCH(QString, tampering);
        Fixture f;
        blockingWait(f.repository.setToken(QStringLiteral("abc")));
        QString stored = *f.store->getString(kKey);
        if (tampering == QLatin1String("flip")) {
            // The encoded bytes follow the first dot. With "p.QUJD" this takes "QUJD" and decodes
            // it to the bytes of "ABC".
            QByteArray bytes =
                QByteArray::fromBase64(stored.mid(stored.indexOf(u'.') + 1).toLatin1());
            // Flips the lowest bit of the last byte, so "ABC" becomes "ABB" and is encoded again
            // as "QUJC". The text stays valid base64, so the refusal has to come from the
            // unprotecting and not from the decoding.
            bytes[bytes.size() - 1] = char(bytes.at(bytes.size() - 1) ^ 0x01);
            stored = stored.left(stored.indexOf(u'.') + 1) + QString::fromLatin1(bytes.toBase64());
        } else if (tampering == QLatin1String("truncate")) {
            stored.chop(8);
        } else if (tampering == QLatin1String("clear")) {
            stored = QStringLiteral("abc");
        } else if (tampering == QLatin1String("empty")) {
            stored.clear();
        } else if (tampering == QLatin1String("garbage")) {
            // Keeps the part up to the dot, so that just the encoded part is wrong.
            stored = stored.left(stored.indexOf(u'.') + 1) + QStringLiteral("!!not*base64!!");
        } else if (tampering == QLatin1String("other-key")) {
            // A well-formed value made with a key from another folder. That folder is deleted at
            // the end of this branch, and the fixture's own key stays in place.
            QTemporaryDir other;
            stored = KeyFileProtector(other.filePath(QStringLiteral("k")))
                         .protect(QStringLiteral("abc"));
        }
        // Goes through the store so that the reopened one finds the value on disk. In the "no-key"
        // case the value is written back unchanged, and the missing key alone makes it unreadable.
        blockingWait(f.store->setString(kKey, stored));
        if (tampering == QLatin1String("no-key"))
            QVERIFY(QFile::remove(f.keyPath));

        auto reopened = blockingWait(FilePreferenceStore::open(f.preferencesPath));
        // New objects, because the fixture's own have already handled the token and could answer
        // from memory.
        AuthLocalRepository fresh(reopened, std::make_shared<KeyFileProtector>(f.keyPath));
        QCOMPARE(fresh.getToken(), std::nullopt);
    }

    // Two profiles of one user share the key, whichever made it.
    void profilesOfOneUserShareTheKey() {
        Fixture first;
        QTemporaryDir secondProfile;
        auto secondStore = blockingWait(
            FilePreferenceStore::open(secondProfile.filePath(QStringLiteral("preferences.json"))));
        // Two protectors on one path stand for two runs of the app, each with its own idea of
        // whether the key exists.
        const auto protectorA = std::make_shared<KeyFileProtector>(first.keyPath);
        const auto protectorB = std::make_shared<KeyFileProtector>(first.keyPath);
        // Both start before the key exists; B writes first, A must adopt B's key.
        AuthLocalRepository b(secondStore, protectorB);
        // Reading before there is a key must give no token and must not get in the way of the
        // write that follows.
        QCOMPARE(b.getToken(), std::nullopt);
        blockingWait(b.setToken(QStringLiteral("token-b")));
        AuthLocalRepository a(first.store, protectorA);
        blockingWait(a.setToken(QStringLiteral("token-a")));
        // The check is crossed: each protector opens the value the other one made, which works
        // only when both ended up with the same key.
        QCOMPARE(protectorB->unprotect(*first.store->getString(kKey)),
                 std::optional<QString>(QStringLiteral("token-a")));
        QCOMPARE(protectorA->unprotect(*secondStore->getString(kKey)),
                 std::optional<QString>(QStringLiteral("token-b")));
    }

    // When nothing can protect the token it is not written: not in the clear, and not
    // leaving an older token behind. It serves this run from memory only.
    void unavailableProtectionNeverWritesTheToken() {
        Fixture f;
        // Stored with a working protector first, so that the test can see this token disappear
        // when the next one cannot be protected.
        blockingWait(f.repository.setToken(QStringLiteral("older")));
        QFile blocker(f.dir.filePath(QStringLiteral("blocked")));
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the key folder should be
        blocker.close();
        // `blocked` is a file, so no folder can be made below it and no key can be created. The
        // store is the fixture's, which still holds the older token.
        AuthLocalRepository repository(
            f.store, std::make_shared<KeyFileProtector>(
                         f.dir.filePath(QStringLiteral("blocked/Ostrel/protection.key"))));
        // Has to come before the call that warns. Qt Test also fails the test if the announced
        // message never arrives, so this line checks the warning too.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot be kept")));
        blockingWait(repository.setToken(QStringLiteral("newer")));
        QCOMPARE(repository.getToken(), std::optional<QString>(QStringLiteral("newer")));
        // Nothing at all under the name: neither the new token nor the older one, which would
        // otherwise return at the next start.
        QVERIFY(!f.store->getString(kKey));
        QVERIFY(!f.fileOnDisk().contains("newer"));
    }
};

OSTREL_TEST_GUILESS_MAIN(TestAuthLocalRepository)
#include "tst_auth_local_repository.moc"
