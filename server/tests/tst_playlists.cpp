// Contract of /playlists and /playlists/{id}/songs over a small demo catalogue, with two
// devices of one account editing the same playlist and a second account trying to reach it.
#include "testsupport.h"

#include <QJsonArray>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUrl>
#include <QtTest>

using namespace ostrel::test;

namespace {

// Passed to the server as --demo-songs and checked again in initTestCase. The tests index songs_
// up to 5, so fewer than six would break them. The page test steps through the songs by five, and
// because five and six share no factor that step visits every song before it repeats.
constexpr int kSongs = 6;

// An empty object still becomes the two bytes {}, which is a body as far as call() is concerned. A
// request meant to have no body must pass an empty QByteArray instead.
QByteArray compact(const QJsonObject &o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Order and repeats are kept as given, which the tests for duplicates and for page order depend
// on.
QJsonArray idArray(const QStringList &ids) {
    QJsonArray a;
    for (const QString &id : ids)
        a.append(id);
    return a;
}

// Only converts to UTF-8 and escapes nothing, so whatever goes into a path or query must be
// percent-encoded by the caller when it needs to be.
QByteArray target(const QString &path) {
    return path.toUtf8();
}

// A path of the table with %1 for a playlist and %2 for one of its entries.
QString fill(QString path, const QString &playlistId, const QString &entryId) {
    // Plain text replacement in two passes, so a path without %2 goes through unchanged. It would
    // also hit an escape that begins with those characters: the %20 of an encoded blank holds %2
    // and would turn into the entry id followed by 0. Escapes in table paths handled here must not
    // start with %1 or %2.
    return path.replace(QLatin1String("%1"), playlistId).replace(QLatin1String("%2"), entryId);
}

} // namespace

// One server, one catalogue and the same accounts serve every test, and playlists pile up on the
// main account as the tests run. Qt Test runs the slots in the order declared here, with
// initTestCase first and cleanupTestCase last, and runs a slot once for each row of the slot with
// the same name ending in _data. Tests therefore make the playlists they edit and look for them by
// id rather than expecting an empty account.
class TestPlaylists : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void playlistLifecycle();
    void entriesKeepTheirOrderAndDuplicates();
    void moves_data();
    void moves();
    void manyEditsAtOneSpotKeepTheOrder();
    void pagesWalkThePlaylistInOrder();
    void anotherAccountsPlaylistIsNotFound_data();
    void anotherAccountsPlaylistIsNotFound();
    void staleEditsAreRefused_data();
    void staleEditsAreRefused();
    void goneEntries_data();
    void goneEntries();
    void badInput_data();
    void badInput();
    void limits_data();
    void limits();
    // Removes songs_[5] from the catalogue for good, while songs_ still lists it. Tests that use
    // that song have to be declared before this one.
    void songLeavingTheCatalogueLeavesPlaylists();
    // Drops the playlist tables, and with them every playlist the earlier tests made. Nothing
    // declared after it may count on those.
    void dataFolderFromBeforePlaylistsUpgrades();
    void playlistsMadeBackToBackListNewestFirst();

private:
    // An empty token means the main account, so a request without credentials cannot be sent
    // through this helper.
    Reply call(const QByteArray &method, const QString &path, const QByteArray &body = {},
               const QString &token = {});
    // With two overloads, a bare {} for the body would be ambiguous. Callers that need to reach
    // the token argument without a body write QByteArray() out.
    Reply call(const QByteArray &method, const QString &path, const QJsonObject &body,
               const QString &token = {}) {
        return call(method, path, compact(body), token);
    }
    // A new playlist of the main account, holding these songs in this order.
    QJsonObject newPlaylist(const QStringList &songIds = {}, const QString &token = {});
    // The status is not looked at. If the playlist is missing, the caller gets whatever object the
    // error reply held, and its comparison with the expected playlist fails.
    QJsonObject fetch(const QString &playlistId, const QString &token = {});
    // The whole playlist as (entry id, song id) pairs, in order.
    QList<std::pair<QString, QString>> entries(const QString &playlistId,
                                               const QString &token = {});
    // Reads with the main account's token only. For a playlist of another account, call entries()
    // with that account's token.
    QStringList songsOf(const QString &playlistId);
    QStringList entryIdsOf(const QString &playlistId);

    // Started in initTestCase, and stopped and restarted by the two tests that edit the database
    // file directly. Its port is asked for on every request instead of being stored, and the
    // tokens below stay in use after a restart, so accounts have to survive one.
    LocalServer server_{{QStringLiteral("--demo"), QStringLiteral("--demo-songs"),
                         QString::number(kSongs), QStringLiteral("--demo-max-seconds"),
                         QStringLiteral("1")}};
    Account account_;
    QString secondDevice_; // another token of the same account
    Account other_;
    // Filled once from /song/list. An index into this list is the tests' name for a song: the
    // letters a to e in the move table are indexes 0 to 4.
    QStringList songs_; // newest first
    // Runs parallel to songs_: the same index gives the same song's thumbnail, which is what a
    // playlist's cover_url is compared with.
    QStringList thumbnails_;
};

Reply TestPlaylists::call(const QByteArray &method, const QString &path, const QByteArray &body,
                          const QString &token) {
    Headers headers = bearer(token.isEmpty() ? account_.token : token);
    // A content type is sent only along with a body, so GET and the plain DELETE requests go out
    // without one.
    if (!body.isEmpty())
        headers += jsonContent();
    return request(server_.port(), method, target(path), headers, body);
}

// Creates the playlist, then adds the songs in a second request. Without songs the result is the
// create reply, at version 1; with songs it is the add reply, at version 2 and with an extra
// entry_ids field. Any failure gives an empty object, so the caller's id is empty and its next
// check fails.
QJsonObject TestPlaylists::newPlaylist(const QStringList &songIds, const QString &token) {
    const Reply created =
        call("POST", QStringLiteral("/playlists"), QJsonObject{{"name", "Mix"}}, token);
    if (created.status != 201)
        return {};
    const QString id = created.object().value(QLatin1String("id")).toString();
    if (songIds.isEmpty())
        return created.object();
    const Reply added = call("POST", QStringLiteral("/playlists/%1/songs").arg(id),
                             QJsonObject{{"song_ids", idArray(songIds)}}, token);
    return added.status == 201 ? added.object() : QJsonObject();
}

QJsonObject TestPlaylists::fetch(const QString &playlistId, const QString &token) {
    return call("GET", QStringLiteral("/playlists/") + playlistId, QByteArray(), token).object();
}

// Follows next_cursor from page to page until it is no longer a string. If a page fails, the
// result is an empty list, so a partly read playlist cannot pass for a whole one.
QList<std::pair<QString, QString>> TestPlaylists::entries(const QString &playlistId,
                                                          const QString &token) {
    QList<std::pair<QString, QString>> out;
    QString cursor;
    // Bounds the walk in case the server never stops handing out cursors. 200 pages of 100 is
    // 20,000 entries, twice what the limits test lets a playlist hold.
    for (int guard = 0; guard < 200; ++guard) {
        QString path = QStringLiteral("/playlists/%1/songs?limit=100").arg(playlistId);
        if (!cursor.isEmpty())
            path += QStringLiteral("&cursor=") + QString::fromUtf8(QUrl::toPercentEncoding(cursor));
        const Reply page = call("GET", path, QByteArray(), token);
        if (page.status != 200)
            return {};
        for (const QJsonValue &v : page.object().value(QLatin1String("items")).toArray())
            out.append(
                {v[QLatin1String("entry_id")].toString(), v[QLatin1String("id")].toString()});
        const QJsonValue next = page.object().value(QLatin1String("next_cursor"));
        if (!next.isString())
            break;
        cursor = next.toString();
    }
    return out;
}

QStringList TestPlaylists::songsOf(const QString &playlistId) {
    QStringList out;
    for (const auto &[entry, song] : entries(playlistId))
        out.append(song);
    return out;
}

QStringList TestPlaylists::entryIdsOf(const QString &playlistId) {
    QStringList out;
    for (const auto &[entry, song] : entries(playlistId))
        out.append(entry);
    return out;
}

// Qt Test skips every test if a check fails here. The main account must exist before the song list
// is read, because call() falls back on its token.
void TestPlaylists::initTestCase() {
    QVERIFY(server_.start());
    account_ = createAccount(server_.port(), QStringLiteral("Owner"));
    QVERIFY(!account_.token.isEmpty());
    // Logging in again gives the same account a second token. Requests sent with it act on the
    // same playlists, which is how the tests play a second device.
    secondDevice_ = logIn(server_.port(), account_);
    QVERIFY(!secondDevice_.isEmpty());
    other_ = createAccount(server_.port(), QStringLiteral("Other"));
    QVERIFY(!other_.token.isEmpty());
    const Reply list = call("GET", QStringLiteral("/song/list?limit=100"));
    for (const QJsonValue &v : list.object().value(QLatin1String("items")).toArray()) {
        songs_.append(v[QLatin1String("id")].toString());
        thumbnails_.append(v[QLatin1String("thumbnail_url")].toString());
    }
    // If the server made another number of songs, or the list came in more than one page, the
    // indexes used all over the tests would be wrong, so stop here.
    QCOMPARE(songs_.size(), kSongs);
}

void TestPlaylists::playlistLifecycle() {
    const Reply created =
        call("POST", QStringLiteral("/playlists"), QJsonObject{{"name", "  Road trip \t"}});
    QCOMPARE(created.status, 201);
    // Key order has to be read from the raw body: QJsonObject sorts its keys, so the parsed object
    // no longer shows the order in which the server sent them.
    QCOMPARE(keysInOrder(created.body), (QStringList{"id", "name", "song_count", "cover_url",
                                                     "created_at", "updated_at", "version"}));
    const QJsonObject p = created.object();
    const QString id = p.value(QLatin1String("id")).toString();
    // The name was sent with blanks and a tab around it. They are trimmed before it is stored, and
    // the reply already shows the trimmed form.
    QCOMPARE(p.value(QLatin1String("name")).toString(), QStringLiteral("Road trip"));
    // The default of -1 makes a missing or non-numeric song_count fail, where a plain toInt()
    // would give 0 and pass.
    QCOMPARE(p.value(QLatin1String("song_count")).toInt(-1), 0);
    QVERIFY(p.value(QLatin1String("cover_url")).isNull());
    QCOMPARE(p.value(QLatin1String("version")).toInt(), 1);
    // Equal only because nothing has changed yet. The rename below moves updated_at on and must
    // leave created_at alone.
    QCOMPARE(p.value(QLatin1String("updated_at")), p.value(QLatin1String("created_at")));
    QCOMPARE(fetch(id), p);

    // Every change gives a new version and a later updated time.
    QTest::qWait(5);
    const Reply renamed =
        call("PUT", QStringLiteral("/playlists/") + id, QJsonObject{{"name", "Long drive"}});
    QCOMPARE(renamed.status, 200);
    const QJsonObject r = renamed.object();
    QCOMPARE(r.value(QLatin1String("name")).toString(), QStringLiteral("Long drive"));
    QCOMPARE(r.value(QLatin1String("version")).toInt(), 2);
    QCOMPARE(r.value(QLatin1String("created_at")), p.value(QLatin1String("created_at")));
    // Compared as text, so the check also needs a timestamp format whose alphabetical order is its
    // order in time.
    QVERIFY(r.value(QLatin1String("updated_at")).toString() >
            p.value(QLatin1String("updated_at")).toString());
    QCOMPARE(fetch(id), r);

    // Listed newest first, with the same objects.
    const QJsonObject newer = newPlaylist();
    const Reply list = call("GET", QStringLiteral("/playlists"));
    QCOMPARE(list.status, 200);
    QCOMPARE(keysInOrder(list.body), (QStringList{"items", "next_cursor"}));
    const QJsonArray items = list.object().value(QLatin1String("items")).toArray();
    // -1 stands for not found. Playlists of other tests may be in the list too, so the test looks
    // up the positions of its own two and compares those, instead of expecting fixed indexes.
    qsizetype at = -1, newerAt = -1;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i][QLatin1String("id")].toString() == id)
            at = i;
        // Compares the whole object, not just the id: a listed playlist must carry the same fields
        // and values as the reply that created it.
        if (items[i] == newer)
            newerAt = i;
    }
    QVERIFY(at >= 0 && newerAt >= 0 && newerAt < at);
    QCOMPARE(items[at].toObject(), r);
    // And only to their owner.
    for (const QJsonValue &v : call("GET", QStringLiteral("/playlists"), QByteArray(), other_.token)
                                   .object()
                                   .value(QLatin1String("items"))
                                   .toArray())
        QVERIFY(v[QLatin1String("id")].toString() != id);

    const Reply deleted = call("DELETE", QStringLiteral("/playlists/") + id);
    QCOMPARE(deleted.status, 204);
    QCOMPARE(call("GET", QStringLiteral("/playlists/") + id).status, 404);
    // Deleting twice is not quietly accepted. The second request gets the same not-found answer as
    // a playlist that never existed.
    QCOMPARE(call("DELETE", QStringLiteral("/playlists/") + id).detail(),
             QStringLiteral("Playlist not found."));
    QCOMPARE(call("GET", QStringLiteral("/playlists/%1/songs").arg(id)).status, 404);
}

// Follows one playlist through its versions: created at 1, three songs added at 2, two inserted at
// 3, one removed at 4. A request that adds several songs counts as one change, so the version does
// not grow with the number of songs.
void TestPlaylists::entriesKeepTheirOrderAndDuplicates() {
    // Marks a single song as a favorite so that the items further down must differ in is_favorite.
    // The mark is not taken back and stays on songs_[1] for the tests that follow.
    QCOMPARE(call("PUT", QStringLiteral("/song/%1/favorite").arg(songs_[1])).status, 204);
    const Reply created = call("POST", QStringLiteral("/playlists"), QJsonObject{{"name", "Dup"}});
    const QString id = created.object().value(QLatin1String("id")).toString();

    const Reply added = call("POST", QStringLiteral("/playlists/%1/songs").arg(id),
                             QJsonObject{{"song_ids", idArray({songs_[0], songs_[1], songs_[0]})}});
    QCOMPARE(added.status, 201);
    QCOMPARE(keysInOrder(added.body),
             (QStringList{"id", "name", "song_count", "cover_url", "created_at", "updated_at",
                          "version", "entry_ids"}));
    const QJsonObject a = added.object();
    QCOMPARE(a.value(QLatin1String("song_count")).toInt(), 3);
    QCOMPARE(a.value(QLatin1String("version")).toInt(), 2);
    // The cover is the thumbnail of the song in first place, so it has to follow whenever an edit
    // puts another song there.
    QCOMPARE(a.value(QLatin1String("cover_url")).toString(), thumbnails_[0]);
    QStringList entryIds;
    for (const QJsonValue &v : a.value(QLatin1String("entry_ids")).toArray())
        entryIds.append(v.toString());
    QCOMPARE(entryIds.size(), 3);
    // A set drops repeats, so three left means three different entry ids, although the first and
    // third entries hold the same song. Moves and removals name an entry, never a song, and this
    // is what makes that unambiguous.
    QCOMPARE(QSet<QString>(entryIds.begin(), entryIds.end()).size(), 3);

    // Each item is the song object followed by the entry's own id.
    const Reply first = call("GET", QStringLiteral("/playlists/%1/songs?limit=1").arg(id));
    QCOMPARE(first.status, 200);
    QCOMPARE(keysInOrder(first.body), (QStringList{"items", "next_cursor", "version"}));
    QCOMPARE(
        keysInOrder(first.body, 3),
        (QStringList{"id", "song_url", "thumbnail_url", "artist", "song_name", "hex_code",
                     "created_at", "waveform", "is_favorite", "loudness", "peak", "entry_id"}));
    const Reply page = call("GET", QStringLiteral("/playlists/%1/songs").arg(id));
    QCOMPARE(page.object().value(QLatin1String("version")).toInt(), 2);
    const QJsonArray items = page.object().value(QLatin1String("items")).toArray();
    QCOMPARE(items[1][QLatin1String("is_favorite")], QJsonValue(true));
    QCOMPARE(items[0][QLatin1String("is_favorite")], QJsonValue(false));
    QCOMPARE(entryIdsOf(id), entryIds);

    // Inserted in the middle, in the order given.
    QCOMPARE(call("POST", QStringLiteral("/playlists/%1/songs").arg(id),
                  QJsonObject{{"song_ids", idArray({songs_[2], songs_[3]})}, {"position", 1}})
                 .status,
             201);
    // Position is the index the first new song ends up at. Into 0, 1, 0 the songs 2 and 3 go in at
    // 1, giving 0, 2, 3, 1, 0 with the rest pushed back.
    QCOMPARE(songsOf(id), (QStringList{songs_[0], songs_[2], songs_[3], songs_[1], songs_[0]}));

    // Removing one copy of a song leaves the other where it was.
    const Reply removed =
        call("DELETE", QStringLiteral("/playlists/%1/songs/%2").arg(id, entryIds[0]));
    QCOMPARE(removed.status, 200);
    QCOMPARE(removed.object().value(QLatin1String("song_count")).toInt(), 4);
    QCOMPARE(removed.object().value(QLatin1String("version")).toInt(), 4);
    // The removed entry was the first one, so the cover passes to song 2, which now leads the
    // list.
    QCOMPARE(removed.object().value(QLatin1String("cover_url")).toString(), thumbnails_[2]);
    QCOMPARE(songsOf(id), (QStringList{songs_[2], songs_[3], songs_[1], songs_[0]}));
    // The remaining copy of song 0 must be the third entry of the first request, under its old id.
    // This tells removing the right copy apart from removing the other one and shuffling.
    QCOMPARE(entryIdsOf(id).last(), entryIds[2]);
}

// The target is the entry's index once the move is done, that is, counted with the entry already
// taken out. Moving b from 1 to 3 leaves a, c, d, e and puts b at index 3, giving acdbe. Moving d
// from 3 to 1 leaves a, b, c, e and gives adbce.
void TestPlaylists::moves_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("expected"); // song letters a, b, c, d, e start in that order
    QTest::newRow("first to last") << 0 << 4 << "bcdea";
    QTest::newRow("last to first") << 4 << 0 << "eabcd";
    QTest::newRow("one step forward") << 1 << 2 << "acbde";
    QTest::newRow("one step back") << 2 << 1 << "acbde";
    QTest::newRow("forward over several") << 1 << 3 << "acdbe";
    QTest::newRow("back over several") << 3 << 1 << "adbce";
    // The order stays the same, but moves() expects the version to go up by one for every row,
    // this one included.
    QTest::newRow("onto itself") << 2 << 2 << "abcde";
    QTest::newRow("second to first") << 1 << 0 << "bacde";
    QTest::newRow("next to last to last") << 3 << 4 << "abced";
}

void TestPlaylists::moves() {
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, expected);
    const QStringList songs = songs_.mid(0, 5);
    const QJsonObject p = newPlaylist(songs);
    const QString id = p.value(QLatin1String("id")).toString();
    const QStringList before = entryIdsOf(id);
    const Reply moved = call("PUT", QStringLiteral("/playlists/%1/songs/%2").arg(id, before[from]),
                             QJsonObject{{"position", to}});
    QCOMPARE(moved.status, 200);
    QCOMPARE(moved.object().value(QLatin1String("version")).toInt(),
             p.value(QLatin1String("version")).toInt() + 1);
    QStringList want;
    // Turns the letters back into songs: a is index 0, so c is 2 and picks songs[2].
    for (const QChar c : expected)
        want.append(songs[c.unicode() - 'a']);
    QCOMPARE(songsOf(id), want);
    QCOMPARE(moved.object().value(QLatin1String("cover_url")).toString(),
             thumbnails_[songs_.indexOf(want[0])]);
}

void TestPlaylists::manyEditsAtOneSpotKeepTheOrder() {
    // Inserts and moves squeezed between the same two entries, again and again, against a
    // model of the order.
    const QString id = newPlaylist({songs_[0], songs_[1]}).value(QLatin1String("id")).toString();
    // A plain list of entry ids that is given the same edits as the server. Entry ids are used
    // rather than songs because the songs repeat and a swap of two copies would not show.
    QStringList model = entryIdsOf(id);
    for (int i = 0; i < 40; ++i) {
        // Every fourth insert goes to the very front and the others to index 1, so ten land at 0
        // and thirty at 1. With the two entries at the start, the model ends up with 42.
        const int position = i % 4 == 3 ? 0 : 1;
        const Reply added =
            call("POST", QStringLiteral("/playlists/%1/songs").arg(id),
                 QJsonObject{{"song_ids", idArray({songs_[i % kSongs]})}, {"position", position}});
        QCOMPARE(added.status, 201);
        // Relies on entry_ids naming just the entries this request added. If it listed the whole
        // playlist, its first element for an insert at 1 would be the old first entry, and the
        // model would go wrong.
        model.insert(position, added.object()[QLatin1String("entry_ids")][0].toString());
    }
    for (int i = 0; i < 30; ++i) {
        // With 42 entries, steps of seven take the sources 0, 7, 14, 21, 28 and 35 and then start
        // over, so entries are pulled from all along the list to the crowded spot at index 1 or 2.
        const int from = (i * 7) % int(model.size());
        const int to = i % 2 ? 1 : 2;
        const Reply moved =
            call("PUT", QStringLiteral("/playlists/%1/songs/%2").arg(id, model[from]),
                 QJsonObject{{"position", to}});
        QCOMPARE(moved.status, 200);
        // QList::move takes the final index as well, so from and to mean the same here as in the
        // request and need no adjusting.
        model.move(from, to);
    }
    QCOMPARE(entryIdsOf(id), model);
    QCOMPARE(fetch(id).value(QLatin1String("song_count")).toInt(), model.size());
}

void TestPlaylists::pagesWalkThePlaylistInOrder() {
    QStringList songs;
    // Gives the songs 0, 5, 4, 3, 2, 1 over and over. No two neighbours are the same, so a swap, a
    // skip or a repeat at a page edge shows up in the list of songs.
    for (int i = 0; i < 45; ++i)
        songs.append(songs_[(i * 5) % kSongs]);
    const QString id = newPlaylist(songs).value(QLatin1String("id")).toString();
    QList<int> sizes;
    QStringList walked;
    // Kept in its percent-encoded form, ready to be put into the next query string.
    QByteArray cursor;
    for (int guard = 0; guard < 10; ++guard) {
        const Reply page = call(
            "GET", QStringLiteral("/playlists/%1/songs").arg(id) +
                       (cursor.isEmpty() ? QString()
                                         : QStringLiteral("?cursor=") + QString::fromUtf8(cursor)));
        QCOMPARE(page.status, 200);
        const QJsonArray items = page.object().value(QLatin1String("items")).toArray();
        sizes.append(int(items.size()));
        for (const QJsonValue &v : items)
            walked.append(v[QLatin1String("id")].toString());
        const QJsonValue next = page.object().value(QLatin1String("next_cursor"));
        if (!next.isString())
            break;
        cursor = QUrl::toPercentEncoding(next.toString());
    }
    // No limit was sent, so this fixes the default page size at 20: 45 songs come as two full
    // pages and a rest of five.
    QCOMPARE(sizes, (QList<int>{20, 20, 5}));
    QCOMPARE(walked, songs);

    // A cursor made before a change cannot continue: entries may have crossed the page edge.
    const Reply first = call("GET", QStringLiteral("/playlists/%1/songs?limit=10").arg(id));
    const QString next = first.object().value(QLatin1String("next_cursor")).toString();
    const QString moving =
        first.object()[QLatin1String("items")][0][QLatin1String("entry_id")].toString();
    // Takes the first entry from the page already read and puts it at 30. The entry at index 10
    // slides to 9, so a reader going on from index 10 would never see it.
    QCOMPARE(call("PUT", QStringLiteral("/playlists/%1/songs/%2").arg(id, moving),
                  QJsonObject{{"position", 30}}, secondDevice_)
                 .status,
             200);
    const Reply stale = call("GET", QStringLiteral("/playlists/%1/songs?limit=10&cursor=").arg(id) +
                                        QString::fromUtf8(QUrl::toPercentEncoding(next)));
    // A conflict, not bad input: the cursor itself is well formed, but it belongs to an earlier
    // version of the playlist.
    QCOMPARE(stale.status, 409);
    QCOMPARE(stale.detail(),
             QStringLiteral("The playlist changed while it was being read. Load it again from "
                            "the start."));

    // Playlists page the same way.
    for (int i = 0; i < 3; ++i)
        newPlaylist();
    // One page of 100 must hold every playlist the main account has by now, since the walk in
    // pages of two is compared with it. Tests declared before this one add to that number.
    const QJsonArray all = call("GET", QStringLiteral("/playlists?limit=100"))
                               .object()
                               .value(QLatin1String("items"))
                               .toArray();
    QJsonArray paged;
    cursor.clear();
    for (int guard = 0; guard < 100; ++guard) {
        const Reply page = call(
            "GET", QStringLiteral("/playlists?limit=2") +
                       (cursor.isEmpty() ? QString()
                                         : QStringLiteral("&cursor=") + QString::fromUtf8(cursor)));
        for (const QJsonValue &v : page.object().value(QLatin1String("items")).toArray())
            paged.append(v);
        const QJsonValue next = page.object().value(QLatin1String("next_cursor"));
        if (!next.isString())
            break;
        cursor = QUrl::toPercentEncoding(next.toString());
    }
    // Five playlists need three pages of two, so the walk has at least one page in the middle.
    // This test makes four itself; the rest come from the tests before it.
    QVERIFY(all.size() >= 5);
    QCOMPARE(paged, all);
}

void TestPlaylists::anotherAccountsPlaylistIsNotFound_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path"); // %1 the playlist, %2 one of its entries
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("read") << QByteArray("GET") << "/playlists/%1" << QByteArray();
    QTest::newRow("rename") << QByteArray("PUT") << "/playlists/%1"
                            << QByteArray(R"({"name":"Mine now"})");
    QTest::newRow("delete") << QByteArray("DELETE") << "/playlists/%1" << QByteArray();
    QTest::newRow("list songs") << QByteArray("GET") << "/playlists/%1/songs" << QByteArray();
    // For the owner an empty list is refused with 422, as badInput_data shows. Getting 404 here
    // means that ownership is settled before the body is looked at.
    QTest::newRow("add songs") << QByteArray("POST") << "/playlists/%1/songs"
                               << QByteArray(R"({"song_ids":[]})");
    QTest::newRow("move entry") << QByteArray("PUT") << "/playlists/%1/songs/%2"
                                << QByteArray(R"({"position":0})");
    QTest::newRow("remove entry") << QByteArray("DELETE") << "/playlists/%1/songs/%2"
                                  << QByteArray();
    // Answering 422 here would tell a stranger that the playlist exists, as a made-up id would get
    // 404.
    QTest::newRow("malformed body still 404")
        << QByteArray("POST") << "/playlists/%1/songs" << QByteArray("{");
}

void TestPlaylists::anotherAccountsPlaylistIsNotFound() {
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    const QJsonObject p = newPlaylist({songs_[0], songs_[1]});
    const QString id = p.value(QLatin1String("id")).toString();
    const QString entry = p[QLatin1String("entry_ids")][1].toString();
    const Reply reply = call(method, fill(path, id, entry), body, other_.token);
    QCOMPARE(reply.status, 404);
    QCOMPARE(reply.detail(), QStringLiteral("Playlist not found."));
    // The answer is the one a made-up id gets, and the playlist is untouched.
    const Reply unknown = call(method, fill(path, QString(32, u'a'), entry), body, other_.token);
    QCOMPARE(unknown.status, reply.status);
    // The bodies have to match byte for byte, so that nothing in the reply tells an existing
    // playlist of somebody else from one that does not exist.
    QCOMPARE(unknown.body, reply.body);
    // The object came from the add reply, which has entry_ids; a GET does not send that field.
    // With it removed, everything else must match, so an unchanged version shows that no edit got
    // through.
    QJsonObject unchanged = p;
    unchanged.remove(QStringLiteral("entry_ids"));
    QCOMPARE(fetch(id), unchanged);
    QCOMPARE(songsOf(id), (QStringList{songs_[0], songs_[1]}));
}

void TestPlaylists::staleEditsAreRefused_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path"); // %1 the playlist, %2 its second entry
    QTest::addColumn<QJsonObject>("body");
    // The DELETE rows have no body to hold the version, so they send it as a query parameter. The
    // others put it in the JSON object.
    QTest::addColumn<bool>("versionInQuery");
    QTest::addColumn<int>("status"); // once the version is current
    QTest::newRow("remove") << QByteArray("DELETE") << "/playlists/%1/songs/%2" << QJsonObject()
                            << true << 200;
    QTest::newRow("move") << QByteArray("PUT") << "/playlists/%1/songs/%2"
                          << QJsonObject{{"position", 0}} << false << 200;
    QTest::newRow("add") << QByteArray("POST") << "/playlists/%1/songs"
                         << QJsonObject{{"song_ids", idArray({QString()})}, {"position", 1}}
                         << false << 201;
    QTest::newRow("rename") << QByteArray("PUT") << "/playlists/%1"
                            << QJsonObject{{"name", "Renamed"}} << false << 200;
    QTest::newRow("delete playlist")
        << QByteArray("DELETE") << "/playlists/%1" << QJsonObject() << true << 204;
}

// The playlist is at version 2 when both devices read it, and the first device's move takes it to
// 3. The second device's edit is sent with version 2 and refused, then sent again with 3 and
// accepted.
void TestPlaylists::staleEditsAreRefused() {
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QJsonObject, body);
    QFETCH(bool, versionInQuery);
    QFETCH(int, status);
    // Only the add row has song_ids. The song put in here is none of the three already in the
    // playlist.
    if (body.contains(QLatin1String("song_ids")))
        body.insert(QStringLiteral("song_ids"), idArray({songs_[4]}));

    // Both devices of the account load the playlist a, b, c.
    const QJsonObject p = newPlaylist({songs_[0], songs_[1], songs_[2]});
    const QString id = p.value(QLatin1String("id")).toString();
    const QStringList entryIds = entryIdsOf(id);
    const int seen = fetch(id, secondDevice_).value(QLatin1String("version")).toInt();

    // The first moves c to the front.
    const Reply moved = call("PUT", QStringLiteral("/playlists/%1/songs/%2").arg(id, entryIds[2]),
                             QJsonObject{{"position", 0}, {"version", seen}});
    QCOMPARE(moved.status, 200);
    const QJsonObject afterMove = moved.object();
    QCOMPARE(afterMove.value(QLatin1String("version")).toInt(), seen + 1);

    // The second's edit still names the order it saw.
    auto send = [&](int version) {
        QString target = fill(path, id, entryIds[1]);
        QJsonObject withVersion = body;
        if (versionInQuery)
            target += QStringLiteral("?version=%1").arg(version);
        else
            withVersion.insert(QStringLiteral("version"), version);
        return call(method, target, versionInQuery ? QByteArray() : compact(withVersion),
                    secondDevice_);
    };
    const Reply stale = send(seen);
    QCOMPARE(stale.status, 409);
    QCOMPARE(stale.detail(),
             QStringLiteral("The playlist was changed elsewhere. Load it again and retry."));
    // A move reply has the same fields as a GET, so the two compare directly. The refused edit
    // must leave the version and updated_at alone too, not just the songs.
    QCOMPARE(fetch(id), afterMove);
    QCOMPARE(songsOf(id), (QStringList{songs_[2], songs_[0], songs_[1]}));

    // Reloaded, the same edit goes through.
    QCOMPARE(send(seen + 1).status, status);
}

void TestPlaylists::goneEntries_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("entry"); // "removed", "elsewhere" or a literal id
    QTest::newRow("remove a removed entry") << QByteArray("DELETE") << "removed";
    QTest::newRow("move a removed entry") << QByteArray("PUT") << "removed";
    QTest::newRow("remove another playlist's entry") << QByteArray("DELETE") << "elsewhere";
    QTest::newRow("move another playlist's entry") << QByteArray("PUT") << "elsewhere";
    QTest::newRow("made-up entry") << QByteArray("DELETE") << QString(32, u'b');
    // Already percent-encoded, so that it travels as one path segment. Text that is not shaped
    // like an id gets the same answer as an unknown entry, not a complaint about its form.
    QTest::newRow("not an id") << QByteArray("PUT") << "1%20OR%201%3D1";
}

void TestPlaylists::goneEntries() {
    QFETCH(QByteArray, method);
    QFETCH(QString, entry);
    const QJsonObject p = newPlaylist({songs_[0], songs_[1]});
    const QString id = p.value(QLatin1String("id")).toString();
    const QStringList entryIds = entryIdsOf(id);
    if (entry == QLatin1String("removed")) {
        entry = entryIds[0];
        QCOMPARE(call("DELETE", QStringLiteral("/playlists/%1/songs/%2").arg(id, entry)).status,
                 200);
    } else if (entry == QLatin1String("elsewhere")) {
        // The entry exists and belongs to the same account, but sits in another playlist. The
        // server has to look for it within the playlist named in the path, or this request would
        // edit the wrong one.
        entry = entryIdsOf(newPlaylist({songs_[0]}).value(QLatin1String("id")).toString())[0];
    }
    // Read only now, because removing the entry above was itself a change and raised the version.
    const QJsonObject before = fetch(id);
    // The form of arg() with two arguments fills both places in one pass, so an escape such as %20
    // inside the entry text is not taken for another place marker. The position sent with PUT is
    // valid, leaving the entry as the only reason to refuse.
    const Reply reply =
        call(method, QStringLiteral("/playlists/%1/songs/%2").arg(id, entry),
             method == "PUT" ? compact({{"position", 0}}) : QByteArray(), secondDevice_);
    QCOMPARE(reply.status, 404);
    QCOMPARE(reply.detail(), QStringLiteral("Playlist entry not found."));
    QCOMPARE(fetch(id), before);
}

// The words SONG and LIST in a body or path are filled in by badInput, with a real song id and a
// cursor of the playlist list. Apart from the fault a row is named for, its request should be
// valid, or another check could answer first.
void TestPlaylists::badInput_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path"); // %1 a playlist of two songs, %2 its first entry
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("detail"); // empty: not checked
    const QString notObject = QStringLiteral("The request body must be a JSON object.");
    const QString nameRequired = QStringLiteral("Name is required.");
    const QString nameLong = QStringLiteral("Name must be at most 100 characters.");
    const QString nameControl = QStringLiteral("Name must not contain control characters.");
    const QString ids = QStringLiteral("song_ids must be a list of song ids.");
    // The playlist has two songs. An insert may go before either of them or at the end, so 0 to 2
    // are allowed.
    const QString addAt = QStringLiteral("position must be a whole number from 0 to 2.");
    // A move gives the final index among the same two entries, so 1 is the highest. Position 2 is
    // fine for an add but refused for a move.
    const QString moveTo = QStringLiteral("position must be a whole number from 0 to 1.");
    const QString version = QStringLiteral("version must be a whole number from 1.");
    auto name = [](const QJsonValue &v) { return compact({{"name", v}}); };
    auto add = [](const QJsonObject &o) { return compact(o); };
    const QString p = QStringLiteral("/playlists");
    const QString one = QStringLiteral("/playlists/%1");
    const QString songs = QStringLiteral("/playlists/%1/songs");
    const QString entry = QStringLiteral("/playlists/%1/songs/%2");
    const QByteArray get = "GET", post = "POST", put = "PUT", del = "DELETE";
    const QString song = QStringLiteral("SONG");

    QTest::newRow("create: malformed JSON")
        << post << p << QByteArray("{\"name\":") << 422 << notObject;
    QTest::newRow("create: array") << post << p << QByteArray("[\"Mix\"]") << 422 << notObject;
    QTest::newRow("create: no body") << post << p << QByteArray() << 422 << notObject;
    QTest::newRow("create: no name") << post << p << QByteArray("{}") << 422 << nameRequired;
    QTest::newRow("create: name a number") << post << p << name(7) << 422 << nameRequired;
    QTest::newRow("create: blank name") << post << p << name(" \t ") << 422 << nameRequired;
    QTest::newRow("create: 101 characters")
        << post << p << name(QString(101, u'x')) << 422 << nameLong;
    // Each character takes two UTF-16 units and four bytes of UTF-8, so the name is 200 units long
    // and still accepted. The limit counts code points, and measuring with QString::size() would
    // refuse this name.
    QTest::newRow("create: 100 characters outside the BMP")
        << post << p << name(QString::fromUtf8("\xf0\x9f\x8e\xb5").repeated(100)) << 201
        << QString();
    // 103 characters as sent, 100 once trimmed: the length is measured after the blanks are gone.
    QTest::newRow("create: 100 characters with blanks around")
        << post << p << name(QStringLiteral("  ") + QString(100, u'y') + QStringLiteral(" ")) << 201
        << QString();
    QTest::newRow("create: line break") << post << p << name("Bad\nName") << 422 << nameControl;
    // Unicode files this character under format characters, not control characters, so a test for
    // the control category alone would let it through. It can reverse how the text after it is
    // displayed.
    QTest::newRow("create: bidi override")
        << post << p << name(QStringLiteral("Bad\u202eemaN")) << 422 << nameControl;
    QTest::newRow("rename: name null")
        << put << one << QByteArray("{\"name\":null}") << 422 << nameRequired;
    QTest::newRow("rename: too long") << put << one << name(QString(101, u'x')) << 422 << nameLong;
    QTest::newRow("rename: version text")
        << put << one << add({{"name", "X"}, {"version", "2"}}) << 422 << version;
    QTest::newRow("rename: version zero")
        << put << one << add({{"name", "X"}, {"version", 0}}) << 422 << version;

    QTest::newRow("add: malformed JSON")
        << post << songs << QByteArray("{\"song_ids\":[") << 422 << notObject;
    QTest::newRow("add: no song_ids") << post << songs << QByteArray("{}") << 422 << ids;
    QTest::newRow("add: song_ids a text")
        << post << songs << add({{"song_ids", song}}) << 422 << ids;
    QTest::newRow("add: empty list") << post << songs << add({{"song_ids", QJsonArray()}}) << 422
                                     << QStringLiteral("song_ids must name at least one song.");
    QTest::newRow("add: a number in the list")
        << post << songs << add({{"song_ids", QJsonArray{song, 3}}}) << 422 << ids;
    // A string that is not shaped like an id gets the general message about the list. The next row
    // has the right shape but matches no song, and is answered with the id that was not found.
    QTest::newRow("add: not an id")
        << post << songs << add({{"song_ids", QJsonArray{song, "x' OR 1=1"}}}) << 422 << ids;
    QTest::newRow("add: unknown song")
        << post << songs << add({{"song_ids", QJsonArray{song, QString(32, u'c')}}}) << 422
        << QStringLiteral("No song has the id %1.").arg(QString(32, u'c'));
    QTest::newRow("add: position past the end")
        << post << songs << add({{"song_ids", QJsonArray{song}}, {"position", 3}}) << 422 << addAt;
    QTest::newRow("add: negative position")
        << post << songs << add({{"song_ids", QJsonArray{song}}, {"position", -1}}) << 422 << addAt;
    QTest::newRow("add: fractional position")
        << post << songs << add({{"song_ids", QJsonArray{song}}, {"position", 0.5}}) << 422
        << addAt;
    QTest::newRow("add: position as text")
        << post << songs << add({{"song_ids", QJsonArray{song}}, {"position", "0"}}) << 422
        << addAt;
    // Far beyond any integer type. Casting such a double to int is undefined in C++, so the range
    // has to be checked while the value is still a double.
    QTest::newRow("add: huge position")
        << post << songs << add({{"song_ids", QJsonArray{song}}, {"position", 1e300}}) << 422
        << addAt;

    QTest::newRow("move: no position") << put << entry << QByteArray("{}") << 422 << moveTo;
    QTest::newRow("move: position at the count")
        << put << entry << add({{"position", 2}}) << 422 << moveTo;
    QTest::newRow("move: position true")
        << put << entry << add({{"position", true}}) << 422 << moveTo;
    QTest::newRow("move: malformed JSON")
        << put << entry << QByteArray("position=1") << 422 << notObject;
    QTest::newRow("remove: version a word")
        << del << entry + QStringLiteral("?version=two") << QByteArray() << 422 << version;
    QTest::newRow("remove: version negative")
        << del << entry + QStringLiteral("?version=-1") << QByteArray() << 422 << version;

    QTest::newRow("list: limit 0") << get << p + QStringLiteral("?limit=0") << QByteArray() << 422
                                   << QStringLiteral("limit must be a whole number from 1 to 100.");
    QTest::newRow("list: cursor garbage")
        << get << p + QStringLiteral("?cursor=abc") << QByteArray() << 422
        << QStringLiteral("The cursor is not valid.");
    QTest::newRow("songs: limit 101")
        << get << songs + QStringLiteral("?limit=101") << QByteArray() << 422
        << QStringLiteral("limit must be a whole number from 1 to 100.");
    // Both lists hand out cursors, and one made for the playlists must not be accepted for the
    // songs of a playlist.
    QTest::newRow("songs: cursor of the playlist list")
        << get << songs + QStringLiteral("?cursor=LIST") << QByteArray() << 422
        << QStringLiteral("The cursor is not valid.");
    // The escapes decode to the start of a UTF-8 sequence that breaks off. The complaint is about
    // the query string as a whole, not about the limit, so decoding fails before any parameter is
    // read.
    QTest::newRow("songs: bad escape")
        << get << songs + QStringLiteral("?limit=%E0%A4") << QByteArray() << 422
        << QStringLiteral("The query string is malformed.");
    QTest::newRow("wrong method") << QByteArray("PATCH") << one << name("X") << 405 << QString();
    QTest::newRow("entry route has no GET") << get << entry << QByteArray() << 405 << QString();
    QTest::newRow("trailing slash")
        << get << p + QStringLiteral("/") << QByteArray() << 404 << QString();
}

// Every row gets a fresh playlist of two songs, which the position ranges in the expected messages
// depend on. After a refusal that playlist must read exactly as before.
void TestPlaylists::badInput() {
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, detail);
    const QJsonObject p = newPlaylist({songs_[0], songs_[1]});
    const QString id = p.value(QLatin1String("id")).toString();
    const QString entry = p[QLatin1String("entry_ids")][0].toString();
    if (path.contains(QLatin1String("LIST"))) {
        // Makes sure the account has at least two playlists. With only one, a page of one would be
        // the last, next_cursor would not be a string, and the check below would fail.
        newPlaylist();
        const QString listCursor = call("GET", QStringLiteral("/playlists?limit=1"))
                                       .object()
                                       .value(QLatin1String("next_cursor"))
                                       .toString();
        QVERIFY(!listCursor.isEmpty());
        path.replace(QLatin1String("LIST"), listCursor);
    }
    // Only affects rows whose body contains the word SONG. It takes a song that is not in the
    // playlist, though a repeat would be allowed as well.
    body.replace("SONG", songs_[2].toUtf8());
    const Reply reply = call(method, fill(path, id, entry), body);
    QCOMPARE(reply.status, status);
    // Holds for every row, including the 404 and 405 answers to a wrong path or method: errors
    // come as JSON too.
    QCOMPARE(reply.header("content-type"), QByteArray("application/json"));
    if (!detail.isEmpty())
        QCOMPARE(reply.detail(), detail);
    if (status >= 400) {
        QJsonObject unchanged = p;
        unchanged.remove(QStringLiteral("entry_ids"));
        QCOMPARE(fetch(id), unchanged);
    }
}

void TestPlaylists::limits_data() {
    QTest::addColumn<bool>("playlists"); // else songs in one playlist
    // How many are there before the request under test, and adding is how many that request
    // brings. The playlist rows always add one, since a playlist is created by a request of its
    // own.
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("adding");
    QTest::addColumn<int>("status");
    QTest::newRow("last song that fits") << false << 9999 << 1 << 201;
    // One of the two songs would still fit. The request is refused as a whole, and the playlist
    // must stay at 9,999.
    QTest::newRow("one request past the limit") << false << 9999 << 2 << 409;
    QTest::newRow("full playlist") << false << 10000 << 1 << 409;
    QTest::newRow("last playlist that fits") << true << 999 << 1 << 201;
    QTest::newRow("one playlist too many") << true << 1000 << 1 << 409;
}

void TestPlaylists::limits() {
    QFETCH(bool, playlists);
    QFETCH(int, before);
    QFETCH(int, adding);
    QFETCH(int, status);
    // A new account for every row, so the count of playlists starts at zero and the main account
    // does not fill up for the other tests.
    const Account account = createAccount(server_.port(), QStringLiteral("Collector"));
    QVERIFY(!account.token.isEmpty());

    if (playlists) {
        for (int i = 0; i < before; ++i)
            QCOMPARE(call("POST", QStringLiteral("/playlists"), QByteArray(R"({"name":"P"})"),
                          account.token)
                         .status,
                     201);
        const Reply reply = call("POST", QStringLiteral("/playlists"),
                                 QByteArray(R"({"name":"One more"})"), account.token);
        QCOMPARE(reply.status, status);
        if (status == 409) {
            QCOMPARE(reply.detail(),
                     QStringLiteral("An account may have at most 1,000 playlists."));
            // Another account is not held back by this one.
            QCOMPARE(
                call("POST", QStringLiteral("/playlists"), QByteArray(R"({"name":"P"})")).status,
                201);
        }
        return;
    }

    // The same song many times per request: one JSON body holds at most 1,800 ids.
    const QString id = newPlaylist({}, account.token).value(QLatin1String("id")).toString();
    int filled = 0;
    while (filled < before) {
        // 9,999 songs take five requests of 1,800 and one of 999. The last request must stop
        // exactly at the starting count, or the row would test a different limit.
        const int n = std::min(1800, before - filled);
        QStringList ids(n, songs_[filled % kSongs]);
        QCOMPARE(call("POST", QStringLiteral("/playlists/%1/songs").arg(id),
                      QJsonObject{{"song_ids", idArray(ids)}}, account.token)
                     .status,
                 201);
        filled += n;
    }
    // Inserts at the front of a long playlist rather than at the end, so the rows that succeed
    // also cover placing a song before thousands of others.
    const Reply reply =
        call("POST", QStringLiteral("/playlists/%1/songs").arg(id),
             QJsonObject{{"song_ids", idArray(QStringList(adding, songs_[0]))}, {"position", 0}},
             account.token);
    QCOMPARE(reply.status, status);
    const int count = fetch(id, account.token).value(QLatin1String("song_count")).toInt();
    if (status == 409) {
        QCOMPARE(reply.detail(), QStringLiteral("A playlist may hold at most 10,000 songs."));
        QCOMPARE(count, before); // nothing of a refused request was added
    } else {
        QCOMPARE(count, before + adding);
        // Walks all the pages as well, 100 of them for 10,000 songs, so song_count is checked
        // against the entries that can really be read.
        QCOMPARE(int(entries(id, account.token).size()), before + adding);
    }
}

void TestPlaylists::songLeavingTheCatalogueLeavesPlaylists() {
    const QString leaving = songs_[5];
    // The song is in this playlist twice, yet the version is expected to rise by just one when it
    // goes. A step for each removed entry would give two.
    const QJsonObject mine = newPlaylist({leaving, songs_[1], leaving, songs_[2]});
    const QString id = mine.value(QLatin1String("id")).toString();
    const QJsonObject theirs = newPlaylist({songs_[1], leaving}, other_.token);
    const QString otherId = theirs.value(QLatin1String("id")).toString();
    const QJsonObject untouched = newPlaylist({songs_[1]});

    // No request removes a song; whatever does (an operator, a future endpoint) goes
    // through the database, so remove the row there, without enforcing foreign keys.
    QCOMPARE(server_.stop(), 0);
    {
        // The block makes sure that the query and the connection object are destroyed before
        // removeDatabase() is called. Qt warns that the connection is still in use if either is
        // alive at that point.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("t"));
        db.setDatabaseName(server_.dataFolder() + QStringLiteral("/ostrel.sqlite"));
        QVERIFY(db.open());
        QSqlQuery q(db);
        // SQLite stores triggers in the database file and fires them on any connection, while
        // foreign key actions by default have to be switched on for each connection. A cascade
        // alone would leave the entries behind here.
        QVERIFY(q.prepare(QStringLiteral("DELETE FROM songs WHERE id = ?")));
        q.addBindValue(leaving);
        QVERIFY(q.exec());
        QCOMPARE(q.numRowsAffected(), 1);
        // Ends the statement so that it no longer holds on to the database when the connection is
        // closed.
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("t"));
    QVERIFY(server_.restart());

    QCOMPARE(songsOf(id), (QStringList{songs_[1], songs_[2]}));
    const QJsonObject after = fetch(id);
    QCOMPARE(after.value(QLatin1String("song_count")).toInt(), 2);
    QCOMPARE(after.value(QLatin1String("version")).toInt(),
             mine.value(QLatin1String("version")).toInt() + 1);
    // The first entry held the song that is gone, so the cover comes from the next one left,
    // songs_[1].
    QCOMPARE(after.value(QLatin1String("cover_url")).toString(), thumbnails_[1]);
    const QJsonObject otherAfter = fetch(otherId, other_.token);
    QCOMPARE(otherAfter.value(QLatin1String("song_count")).toInt(), 1);
    QCOMPARE(otherAfter.value(QLatin1String("version")).toInt(),
             theirs.value(QLatin1String("version")).toInt() + 1);
    // A playlist without the song must keep its version; otherwise devices holding it would be
    // refused for a change that never touched it.
    QCOMPARE(fetch(untouched.value(QLatin1String("id")).toString()).value(QLatin1String("version")),
             untouched.value(QLatin1String("version")));
    // A device holding the old order is refused rather than misplacing its edit.
    const Reply stale =
        call("PUT", QStringLiteral("/playlists/") + id,
             QJsonObject{{"name", "Late"}, {"version", mine.value(QLatin1String("version"))}});
    QCOMPARE(stale.status, 409);
}

void TestPlaylists::dataFolderFromBeforePlaylistsUpgrades() {
    // A data folder made before playlists existed: the tables are simply not there.
    QCOMPARE(server_.stop(), 0);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("u"));
        db.setDatabaseName(server_.dataFolder() + QStringLiteral("/ostrel.sqlite"));
        QVERIFY(db.open());
        QSqlQuery q(db);
        // The names have to match the server's schema: each statement must succeed, so renaming a
        // table or the trigger there makes this test fail, with the SQL in the message.
        for (const char *sql : {"DROP TRIGGER songs_leave_playlists", "DROP TABLE playlist_entries",
                                "DROP TABLE playlists"})
            QVERIFY2(q.exec(QString::fromLatin1(sql)), sql);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("u"));
    QVERIFY(server_.restart());
    // Accounts and songs are kept; playlists work.
    const QJsonObject p = newPlaylist({songs_[0], songs_[0]});
    QCOMPARE(p.value(QLatin1String("song_count")).toInt(), 2);
    // Adding the same song twice shows that the tables the restart created again allow duplicates,
    // as those of a new data folder do.
    QCOMPARE(songsOf(p.value(QLatin1String("id")).toString()), (QStringList{songs_[0], songs_[0]}));
}

void TestPlaylists::cleanupTestCase() {
    // A clean exit on SIGTERM; a sanitizer report or a crash in the server fails here.
    QCOMPARE(server_.stop(), 0);
}

// Made faster than the clock moves on, playlists still list newest first, each made later
// than the one before.
void TestPlaylists::playlistsMadeBackToBackListNewestFirst() {
    // A new account, so that its list holds these twelve playlists and no others and can be
    // compared as a whole.
    const Account fresh = createAccount(server_.port(), QStringLiteral("Quick"));
    QVERIFY(!fresh.token.isEmpty());
    QStringList made;
    for (int i = 0; i < 12; ++i) {
        const QJsonObject p = newPlaylist({}, fresh.token);
        QVERIFY(!p.isEmpty());
        // Put in front each time, so the list ends up newest first like the one expected from the
        // server.
        made.prepend(p.value(QLatin1String("id")).toString());
    }
    const Reply list =
        call("GET", QStringLiteral("/playlists?limit=50"), QByteArray(), fresh.token);
    QCOMPARE(list.status, 200);
    QStringList listed;
    QStringList times;
    for (const QJsonValue &v : list.object().value(QLatin1String("items")).toArray()) {
        listed << v[QLatin1String("id")].toString();
        times << v[QLatin1String("created_at")].toString();
    }
    QCOMPARE(listed, made);
    // Strictly earlier, so two equal times fail. Creations within the same tick of the clock must
    // still be given different, increasing times.
    for (qsizetype i = 1; i < times.size(); ++i)
        QVERIFY2(times.at(i) < times.at(i - 1), qPrintable(times.join(u' ')));
}

// Runs the tests on a QCoreApplication, without a display. The include below is needed because a
// class with Q_OBJECT is defined in this source file, and moc's output for it has to be compiled
// along with it.
QTEST_GUILESS_MAIN(TestPlaylists)
#include "tst_playlists.moc"
