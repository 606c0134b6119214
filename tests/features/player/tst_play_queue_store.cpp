// The stored queue: what is written reads back the same, and a stored text that is
// damaged or of another kind reads as nothing, with one log line, leaving the other
// stored values alone.
#include "core/preferences/file_preference_store.h"
#include "core/state/blocking_wait.h"
#include "features/player/repositories/play_queue_local_repository.h"
#include "features/songs/repositories/songs_local_repository.h"
#include "support/test_suite.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace ostrel;

namespace {

// Saving, loading and comparing all pass this same base. The songs are built with paths such as
// /media/a.mp3 that are read against it, so a different base on one side could make equal songs
// compare unequal.
const QString kBase = QStringLiteral("http://music.test");

// JSON written with single quotes, to keep the tables readable.
QString J(const char *text) {
    // Every single quote becomes a double one, so no value in these texts can hold an apostrophe.
    return QString::fromUtf8(text).replace(u'\'', u'"');
}

SongModel song(const QString &id) {
    return SongModel::fromMap(
        QJsonDocument::fromJson(
            J("{'id':'%1','song_url':'/media/%1.mp3','thumbnail_url':'/media/%1.png',"
              "'artist':'Ada','song_name':'Song %1','hex_code':'1db954',"
              "'created_at':'2024-05-01T10:00:00.123456Z','waveform':[0.5,1.0],"
              "'is_favorite':true}")
                .arg(id)
                .toUtf8())
            .object(),
        kBase);
}

QStringList idsOf(const QList<SongModel> &songs) {
    QStringList ids;
    for (const SongModel &s : songs)
        ids << s.id();
    return ids;
}

} // namespace

class TestPlayQueueStore : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<FilePreferenceStore> m_store;
    QString path() const { return m_dir->filePath(QStringLiteral("preferences.json")); }

private slots:
    // Qt Test calls this before each test function and again before each data row, so every row
    // starts with a new directory and sees nothing an earlier row stored.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_store = blockingWait(FilePreferenceStore::open(path()));
    }

    void roundTrip_data() {
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<int>("current");
        QTest::addColumn<qint64>("positionMs");
        QTest::addColumn<bool>("shuffle");
        QTest::addColumn<int>("repeat");
        // The last number is cast to QueueRepeat in roundTrip(): 0 is off, 1 all and 2 one.
        // Reordering that enum would change what these rows test.
        QTest::newRow("three songs, the second at 61.5 s, shuffled, repeat all")
            << QStringList{"a", "b", "c"} << 1 << qint64(61500) << true << 1;
        // With no current song the index is -1, even though the queue holds a song.
        QTest::newRow("no current song, repeat one")
            << QStringList{"a"} << -1 << qint64(0) << false << 2;
        QTest::newRow("empty queue") << QStringList{} << -1 << qint64(0) << false << 0;
    }
    void roundTrip() {
        QFETCH(QStringList, ids);
        QFETCH(int, current);
        QFETCH(qint64, positionMs);
        QFETCH(bool, shuffle);
        QFETCH(int, repeat);
        StoredQueue queue;
        for (const QString &id : ids)
            queue.songs << song(id);
        queue.current = current;
        queue.positionMs = positionMs;
        queue.shuffle = shuffle;
        queue.repeat = QueueRepeat(repeat);

        PlayQueueLocalRepository repository(m_store);
        // The save has to finish before the file is opened again, or the second store could read
        // it as it was before.
        QVERIFY(blockingWait(repository.save(QStringLiteral("7"), queue, kBase)));
        // As a restart finds it: a store opened anew on the same file.
        const auto reopened = blockingWait(FilePreferenceStore::open(path()));
        const std::optional<StoredQueue> back =
            PlayQueueLocalRepository(reopened).load(QStringLiteral("7"), kBase);
        QVERIFY(back);
        QCOMPARE(idsOf(back->songs), ids);
        // Matching ids would not show a lost artist, waveform or favourite mark, so each song is
        // compared as its whole JSON text.
        for (int i = 0; i < ids.size(); ++i)
            QCOMPARE(back->songs[i].toMap(kBase).toJson(), queue.songs[i].toMap(kBase).toJson());
        QCOMPARE(back->current, current);
        QCOMPARE(back->positionMs, positionMs);
        QCOMPARE(back->shuffle, shuffle);
        QCOMPARE(int(back->repeat), repeat);
        // Another user has none.
        QVERIFY(!PlayQueueLocalRepository(reopened).load(QStringLiteral("8"), kBase));
    }

    void damagedOrForeignIsIgnored_data() {
        QTest::addColumn<QString>("stored");
        const char *songA = "{'id':'a','song_url':'/a.mp3'}";
        // Opens the object and its song list with one good song in it. The rest must therefore
        // start with "]" to close the list, or with a comma to add another song.
        auto with = [&](const char *rest) {
            return J("{'format':1,'songs':[") + J(songA) + J(rest);
        };
        // Not passed through J(), so the single quotes stay, and the brace is never closed.
        QTest::newRow("not JSON") << QStringLiteral("{'format':1");
        QTest::newRow("a list") << J("[1,2]");
        // Apart from the format number this is a well-formed empty queue, so the number alone must
        // cause the refusal.
        QTest::newRow("another format")
            << J("{'format':2,'songs':[],'current':-1,'position_ms':0,'shuffle':false,"
                 "'repeat':'off'}");
        QTest::newRow("no format")
            << J("{'songs':[],'current':-1,'position_ms':0,'shuffle':false,'repeat':'off'}");
        QTest::newRow("songs not a list")
            << J("{'format':1,'songs':{},'current':-1,'position_ms':0,'shuffle':false,"
                 "'repeat':'off'}");
        // The first song is good: one unreadable song discards the whole queue, not just itself.
        QTest::newRow("a song that does not read")
            << with(",{'id':'b','waveform':'x'}],'current':0,'position_ms':0,'shuffle':false,"
                    "'repeat':'off'}");
        // The list holds one song, so 0 is the only index that names one and 1 is already past the
        // end.
        QTest::newRow("current past the end")
            << with("],'current':1,'position_ms':0,'shuffle':false,'repeat':'off'}");
        // Cut to a whole number, 0.5 would be 0, a valid index, so it has to be refused before any
        // such conversion.
        QTest::newRow("current not whole")
            << with("],'current':0.5,'position_ms':0,'shuffle':false,'repeat':'off'}");
        QTest::newRow("negative position")
            << with("],'current':0,'position_ms':-5,'shuffle':false,'repeat':'off'}");
        QTest::newRow("shuffle as text")
            << with("],'current':0,'position_ms':0,'shuffle':'yes','repeat':'off'}");
        QTest::newRow("repeat names no mode")
            << with("],'current':0,'position_ms':0,'shuffle':false,'repeat':'sometimes'}");
        QTest::newRow("repeat missing") << with("],'current':0,'position_ms':0,'shuffle':false}");
    }
    void damagedOrForeignIsIgnored() {
        QFETCH(QString, stored);
        const QString key = PlayQueueLocalRepository::keyFor(QStringLiteral("7"));
        // Written straight under the key the repository reads, since save() could not produce such
        // a text.
        blockingWait(m_store->setString(key, stored));
        SongsLocalRepository recent(m_store);
        QVERIFY(blockingWait(recent.saveRecentlyPlayed(QStringLiteral("7"), {song("r")}, kBase)));

        // Has to be set before the load that logs. The test also fails if no such warning arrives,
        // so this checks the log line as well as hiding it.
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^Ignoring the stored play queue: ")));
        QVERIFY(!PlayQueueLocalRepository(m_store).load(QStringLiteral("7"), kBase));
        // Nothing else is lost.
        QCOMPARE(idsOf(recent.getRecentlyPlayed(QStringLiteral("7"), kBase)), QStringList{"r"});
        // Loading leaves the refused text in place, neither removed nor overwritten.
        QCOMPARE(m_store->getString(key), std::optional<QString>(stored));
    }

    void forgetRemovesOnlyThatUsersQueue() {
        PlayQueueLocalRepository repository(m_store);
        StoredQueue queue;
        queue.songs << song("a");
        queue.current = 0;
        // Both users get the same queue, so only the user id can tell the two entries apart when
        // one is forgotten.
        QVERIFY(blockingWait(repository.save(QStringLiteral("7"), queue, kBase)));
        QVERIFY(blockingWait(repository.save(QStringLiteral("8"), queue, kBase)));
        QVERIFY(blockingWait(repository.forget(QStringLiteral("7"))));
        QVERIFY(!repository.load(QStringLiteral("7"), kBase));
        QVERIFY(repository.load(QStringLiteral("8"), kBase));
    }
};

OSTREL_TEST_MAIN(TestPlayQueueStore)
#include "tst_play_queue_store.moc"
