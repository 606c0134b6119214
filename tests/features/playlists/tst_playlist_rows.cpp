/*
 * Checks the playlist rows and records without a server: how the entry model turns one list into
 * another, where a dragged row lands, and how a playlist is read from JSON. The entry tests write
 * a list as a word, one letter per entry; entries() turns the word into model input and
 * lettersOf() reads it back, so whole orders compare as strings. Each test builds its own objects
 * and takes its cases from a table, so no case depends on another.
 */
#include "features/playlists/view/playlist_rows_model.h"
#include "features/playlists/view/playlist_screen_model.h"
#include "support/test_suite.h"

#include <QAbstractItemModelTester>
#include <QJsonObject>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QTest>

using namespace ostrel;

namespace {

const QString kBase = QStringLiteral("http://127.0.0.1:9");

// One entry per letter; the letter is the entry id, the song is the same for all, as a
// playlist may hold one song many times.
QList<PlaylistEntry> entries(const QString &letters) {
    // Built once and shared by every entry, so only the entry id tells two rows apart. Matching
    // rows by song could not produce the expected orders.
    static const SongModel song = SongModel::fromMap(
        QJsonObject{{"id", "s1"}, {"song_name", "One"}, {"artist", "Ada"}}, kBase);
    QList<PlaylistEntry> out;
    for (const QChar letter : letters)
        out.append(PlaylistEntry{QString(letter), song});
    return out;
}

// Reads through the role, as a view would, in row order. An empty model gives an empty string, and
// a row without an id would make the result shorter.
QString lettersOf(const PlaylistEntryRowsModel &model) {
    QString out;
    for (int row = 0; row < model.rowCount(); ++row)
        out += model.data(model.index(row), PlaylistEntryRowsModel::EntryIdRole).toString();
    return out;
}

} // namespace

// Qt Test runs each private slot as a test, except those ending in _data, which fill the table for
// the slot they are named after.
class TestPlaylistRows : public QObject {
    Q_OBJECT
private slots:
    // Each new list arrives as single-row changes: the rows end as given, the model stays
    // consistent for the views, a row that stays keeps its index (the focused row of a
    // reorder stays focused), and nothing is ever reset.
    void rowsChangeOneByOne_data() {
        // A letter may stand only once in a word: it serves as the entry id, and the check finds
        // its expected row with indexOf.
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("first load") << ""
                                    << "abc";
        QTest::newRow("one down") << "abcd"
                                  << "bacd";
        QTest::newRow("one up") << "abcd"
                                << "abdc";
        // Here "a" goes from row 0 to row 3 and the other three shift up by one. In Qt's
        // beginMoveRows such a landing is given as 4, since the target is counted before the row
        // leaves.
        QTest::newRow("first to last") << "abcd"
                                       << "bcda";
        QTest::newRow("last to first") << "abcd"
                                       << "dabc";
        QTest::newRow("removed in the middle") << "abcd"
                                               << "abd";
        // "a" goes, "x" and "y" come. "b" and "c" must still be at rows 1 and 2 afterwards, while
        // "d" goes from 3 to 4.
        QTest::newRow("inserted and removed") << "abcd"
                                              << "xbcyd";
        QTest::newRow("reversed") << "abcde"
                                  << "edcba";
        QTest::newRow("emptied") << "abc"
                                 << "";
    }
    void rowsChangeOneByOne() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        PlaylistEntryRowsModel model;
        // Attached while the model is still empty, so it watches the first fill as well as the
        // change. In QtTest mode an inconsistent signal or row count fails the test.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setEntries(entries(before));
        // A persistent index follows a moved row but turns invalid when its row is removed, even
        // if an equal one is inserted again. It therefore tells a real move from a removal and an
        // insertion.
        QList<QPersistentModelIndex> kept;
        for (int row = 0; row < model.rowCount(); ++row)
            kept << QPersistentModelIndex(model.index(row));
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

        model.setEntries(entries(after));

        QCOMPARE(lettersOf(model), after);
        QCOMPARE(resets.count(), 0);
        // kept[i] was taken at row i, so it belongs to before[i]. From "abcd" to "dabc", the index
        // taken at row 3 must now say row 0.
        for (int i = 0; i < kept.size(); ++i) {
            const QString letter = before.at(i);
            if (after.contains(letter))
                QCOMPARE(kept.at(i).row(), after.indexOf(letter));
            else
                QVERIFY(!kept.at(i).isValid());
        }
    }

    // A dragged row lands on the row its centre is over when let go: it passes to the next
    // row only beyond half of it, and stays within the rows however far it went.
    void droppedRow_data() {
        // The offset is the distance dragged, negative upwards, in the same unit as the row
        // height, which is 60 here.
        QTest::addColumn<int>("row");
        QTest::addColumn<double>("offset");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("landed");
        // Half a row is 30, so 29 keeps row 1 and 31 goes on to row 2.
        QTest::newRow("a little down stays") << 1 << 29.0 << 5 << 1;
        QTest::newRow("past half a row down") << 1 << 31.0 << 5 << 2;
        // -118 / 60 is about -1.97, which rounds to two rows up: 3 - 2 = 1.
        QTest::newRow("two rows up") << 3 << -118.0 << 5 << 1;
        QTest::newRow("far above the first") << 2 << -1000.0 << 5 << 0;
        QTest::newRow("far below the last") << 2 << 1000.0 << 5 << 4;
        // A row that is not in the list comes back unchanged instead of being pulled to the last
        // one, 4.
        QTest::newRow("a row outside the list") << 7 << 60.0 << 5 << 7;
        QTest::newRow("no height yet") << 1 << 60.0 << 0 << 1;
    }
    void droppedRow() {
        QFETCH(int, row);
        QFETCH(double, offset);
        QFETCH(int, count);
        QFETCH(int, landed);
        // A count of 0 in the table stands for a height of 0 with five rows, so that case is about
        // the height and not about an empty list. The ostrel:: is needed because the plain name
        // finds this slot first.
        QCOMPARE(ostrel::droppedRow(row, offset, count ? 60.0 : 0.0, count ? count : 5), landed);
    }

    void playlistRecord_data() {
        QTest::addColumn<QJsonObject>("map");
        QTest::addColumn<QString>("cover");
        QTest::addColumn<QString>("count");
        // QJsonValue() is a JSON null: the key is there without a value, and the cover must come
        // out as an empty string.
        QTest::newRow("empty, no cover") << QJsonObject{{"id", "p1"},
                                                        {"name", "Mix"},
                                                        {"song_count", 0},
                                                        {"cover_url", QJsonValue()},
                                                        {"version", 1}}
                                         << ""
                                         << "0 songs";
        QTest::newRow("one song, cover on the server") << QJsonObject{{"id", "p1"},
                                                                      {"name", "Mix"},
                                                                      {"song_count", 1},
                                                                      {"cover_url", "/media/a.png"},
                                                                      {"version", 2}}
                                                       << kBase + "/media/a.png"
                                                       << "1 song";
        // A cover elsewhere would make the program fetch from another host.
        QTest::newRow("cover on another host")
            << QJsonObject{{"id", "p1"},
                           {"name", "Mix"},
                           {"song_count", 12},
                           {"cover_url", "http://evil.example/a.png"},
                           {"version", 3}}
            << ""
            << "12 songs";
    }
    void playlistRecord() {
        QFETCH(QJsonObject, map);
        QFETCH(QString, cover);
        QFETCH(QString, count);
        const PlaylistModel playlist = PlaylistModel::fromMap(map, kBase);
        QCOMPARE(playlist.coverUrl(), cover);
        QCOMPARE(playlist.songCountText(), count);
        QCOMPARE(playlist.version(), map.value("version").toInteger());
    }

    void malformedRecordsAreRefused_data() {
        QTest::addColumn<QJsonObject>("map");
        QTest::newRow("no id") << QJsonObject{{"name", "Mix"}};
        QTest::newRow("name a number") << QJsonObject{{"id", "p1"}, {"name", 3}};
        // The id and name are good here, so the version must be what is refused: the text "2" is
        // not converted to a number.
        QTest::newRow("version a text")
            << QJsonObject{{"id", "p1"}, {"name", "Mix"}, {"version", "2"}};
    }
    void malformedRecordsAreRefused() {
        QFETCH(QJsonObject, map);
        QVERIFY_THROWS_EXCEPTION(DataFormatError, PlaylistModel::fromMap(map, kBase));
    }
};

// The .moc include below is needed because the Q_OBJECT class is declared in a source file and not
// in a header.
OSTREL_TEST_MAIN(TestPlaylistRows)
#include "tst_playlist_rows.moc"
