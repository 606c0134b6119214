/*
 * Checks that each user's recently played songs are kept as a list of JSON strings in a preference
 * file and read back in order. Each test gets a store on a new temporary folder. The tests work
 * from both sides of SongsLocalRepository: some write raw entries to the store and load them
 * through the repository, others save through the repository and look at the keys and text in the
 * store. Both sides meet at the key "recent_songs_" followed by the user id, so changing that key
 * format breaks these tests.
 */
#include "core/preferences/file_preference_store.h"
#include "core/state/blocking_wait.h"
#include "features/songs/repositories/songs_local_repository.h"
#include "support/test_suite.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using namespace ostrel;

namespace {

// JSON written with single quotes, to keep the tables readable.
QString J(const char *text) {
    // Replaces every single quote, so a value in the text cannot contain an apostrophe: {'id':'a'}
    // becomes {"id":"a"}.
    return QString::fromUtf8(text).replace(u'\'', u'"');
}

// Text that does not parse gives an empty object here rather than an error, so a typo in a literal
// shows up only as a song without its values.
SongModel song(const char *json) {
    return SongModel::fromMap(QJsonDocument::fromJson(J(json).toUtf8()).object());
}

QStringList idsOf(const QList<SongModel> &songs) {
    QStringList ids;
    for (const SongModel &s : songs)
        ids << s.id();
    return ids;
}

} // namespace

class TestSongsLocalRepository : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function and each data row, so no row sees another's
    // entries. The folder comes first because path() reads it.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_store = blockingWait(FilePreferenceStore::open(path()));
    }

    void loadsWhatReadsAndSkipsTheRest_data() {
        QTest::addColumn<QVariant>("stored"); // invalid: no key at all
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("no list") << QVariant() << QStringList{};
        QTest::newRow("empty list") << QVariant(QStringList{}) << QStringList{};
        // The middle entry lacks its closing brace. It alone is dropped, and its neighbours keep
        // their order.
        QTest::newRow("second entry not JSON")
            << QVariant(QStringList{J("{'id':'a'}"), J("{'id':'b'"), J("{'id':'c'}")})
            << QStringList{"a", "c"};
        QTest::newRow("entry not an object")
            << QVariant(QStringList{J("[{'id':'a'}]"), J("{'id':'b'}")}) << QStringList{"b"};
        // The entry is valid JSON, but its waveform is a string where a list belongs, so the whole
        // song is skipped.
        QTest::newRow("entry with a wrong type")
            << QVariant(QStringList{J("{'id':'a','waveform':'x'}"), J("{'id':'b'}")})
            << QStringList{"b"};
        QTest::newRow("outdated entry missing members still loads")
            << QVariant(QStringList{J("{'id':'a','artist':'Ada'}")}) << QStringList{"a"};
    }
    void loadsWhatReadsAndSkipsTheRest() {
        QFETCH(QVariant, stored);
        QFETCH(QStringList, ids);
        // An invalid variant leaves the key unwritten, which keeps "no list" distinct from "empty
        // list", where an empty list is stored.
        if (stored.isValid())
            blockingWait(
                m_store->setStringList(QStringLiteral("recent_songs_7"), stored.toStringList()));
        SongsLocalRepository repository(m_store);
        QCOMPARE(idsOf(repository.getRecentlyPlayed(QStringLiteral("7"))), ids);
    }

    // The first song fills the members compared below, including microseconds in the date; the
    // second leaves most out, so absent values must survive the round trip too.
    void savedListSurvivesARestartWhole() {
        const QList<SongModel> songs{
            song("{'id':'b','song_url':'/media/b.mp3','thumbnail_url':'/media/b.png','artist':'Bo',"
                 "'song_name':'Two','hex_code':'1db954','created_at':'2024-05-01T10:00:00.123456Z',"
                 "'waveform':[0,0.25,1],'is_favorite':true}"),
            song("{'id':'a','song_name':'One','hex_code':'#bad'}"),
        };
        {
            SongsLocalRepository repository(m_store);
            QVERIFY(blockingWait(repository.saveRecentlyPlayed(QStringLiteral("42"), songs)));
        }
        // A fresh store on the same file, as at the next start.
        auto reopened = blockingWait(FilePreferenceStore::open(path()));
        const QStringList raw = *reopened->getStringList(QStringLiteral("recent_songs_42"));
        // Pins the stored text itself, not just what can be read back from it.
        QCOMPARE(raw.first(), QString::fromUtf8(songs.first().toMap().toJson()));

        const QList<SongModel> loaded =
            SongsLocalRepository(reopened).getRecentlyPlayed(QStringLiteral("42"));
        // Comes before the loop, which indexes both lists by the same i.
        QCOMPARE(loaded.size(), songs.size());
        for (qsizetype i = 0; i < songs.size(); ++i) {
            QCOMPARE(loaded[i].id(), songs[i].id());
            QCOMPARE(loaded[i].songUrl(), songs[i].songUrl());
            QCOMPARE(loaded[i].thumbnailUrl(), songs[i].thumbnailUrl());
            QCOMPARE(loaded[i].artist(), songs[i].artist());
            QCOMPARE(loaded[i].songName(), songs[i].songName());
            QCOMPARE(loaded[i].hexCode(), songs[i].hexCode());
            QCOMPARE(loaded[i].createdAtMicros(), songs[i].createdAtMicros());
            QCOMPARE(loaded[i].waveform(), songs[i].waveform());
            QCOMPARE(loaded[i].isFavorite(), songs[i].isFavorite());
        }
    }

    void usersKeepTheirOwnLists() {
        SongsLocalRepository repository(m_store);
        blockingWait(repository.saveRecentlyPlayed(QStringLiteral("1"), {song("{'id':'a'}")}));
        blockingWait(repository.saveRecentlyPlayed(QStringLiteral("2"), {song("{'id':'b'}")}));
        blockingWait(repository.saveRecentlyPlayed(QString(), {song("{'id':'c'}")}));
        QCOMPARE(idsOf(repository.getRecentlyPlayed(QStringLiteral("1"))), QStringList{"a"});
        QCOMPARE(idsOf(repository.getRecentlyPlayed(QStringLiteral("2"))), QStringList{"b"});
        // An empty user id is a user like the others: its key is the bare prefix, and its list
        // stays apart from those of "1" and "2".
        QVERIFY(m_store->getStringList(QStringLiteral("recent_songs_")).has_value());
        QCOMPARE(idsOf(repository.getRecentlyPlayed(QString())), QStringList{"c"});
        // Saving replaces the whole list.
        blockingWait(repository.saveRecentlyPlayed(QStringLiteral("1"), {}));
        QCOMPARE(idsOf(repository.getRecentlyPlayed(QStringLiteral("1"))), QStringList{});
    }

private:
    QString path() const { return m_dir->path() + QStringLiteral("/preferences.json"); }
    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<FilePreferenceStore> m_store;
};

OSTREL_TEST_GUILESS_MAIN(TestSongsLocalRepository)
#include "tst_songs_local_repository.moc"
