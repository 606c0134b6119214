// Contract of /song/list and /song/{id}/favorite over a seeded demo catalogue.
#include "testsupport.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QUrlQuery>
#include <QtTest>

using namespace ostrel::test;

namespace {
// Passed to the server as the size of the demo catalogue. Other numbers below are worked out from
// it by hand: the page sizes 20, 20 and 5, the rows with limit=45, and the index all_[30]. It also
// has to stay at or below 100, the largest page, because all_ is read with a single request.
constexpr int kSongs = 45;

// Turns text into UTF-8 and percent-encodes everything except letters, digits and "-._~". Without
// it a "&" in a value would start a new parameter, and a "+", "=" or "%" could be read as
// something else.
QByteArray encode(const QString &text) {
    return QUrl::toPercentEncoding(text);
}
} // namespace

// Starts one server with a generated catalogue and checks its song routes over HTTP.
// initTestCase() starts the server, makes an account and keeps the full list in all_, which later
// tests use as the reference for ids, order and names. Qt Test runs the slots in the order they
// are declared, and a slot with a _data partner runs once per row. Server, account and favourites
// are shared: the favourites test leaves one song marked for account_, so a test added after it
// does not start from a clean state.
class TestSongs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void songObjectsFollowTheRecordForm();
    void pagesWalkTheWholeCatalogueNewestFirst();
    void limit_data();
    void limit();
    void search_data();
    void search();
    void searchMatchesArtists();
    void searchPagesMatchOneBigPage();
    void badParameters_data();
    void badParameters();
    void listNeedsAToken();
    void favoritesAreIdempotentAndPerUser();
    void favoriteOfUnknownSong_data();
    void favoriteOfUnknownSong();

private:
    Reply list(const QByteArray &query, const QString &token = {});
    QJsonArray items(const QByteArray &query, const QString &token = {});

    // Only configured here; initTestCase() starts it, and port() is used after that.
    LocalServer server_{{QStringLiteral("--demo"), QStringLiteral("--demo-songs"),
                         QString::number(kSongs), QStringLiteral("--demo-max-seconds"),
                         QStringLiteral("2")}};
    Account account_;
    // The catalogue in the server's order, read before anything is marked as a favourite. Its
    // is_favorite flags are therefore those of a fresh account and do not follow later changes.
    QJsonArray all_;
};

// An empty token stands for the shared account, so a request without any token cannot be made
// through this helper. The query goes in as it is: callers encode their values first.
Reply TestSongs::list(const QByteArray &query, const QString &token) {
    return request(server_.port(), "GET", "/song/list?" + query,
                   bearer(token.isEmpty() ? account_.token : token));
}

// Drops the status and next_cursor; tests that need either call list() instead.
QJsonArray TestSongs::items(const QByteArray &query, const QString &token) {
    return list(query, token).object().value(QLatin1String("items")).toArray();
}

void TestSongs::initTestCase() {
    QVERIFY(server_.start());
    account_ = createAccount(server_.port());
    QVERIFY(!account_.token.isEmpty());
    // The limit is above kSongs, so one page holds the whole catalogue and no cursor is needed.
    all_ = items("limit=100");
    QCOMPARE(all_.size(), kSongs);
}

void TestSongs::songObjectsFollowTheRecordForm() {
    const Reply reply = list("limit=1");
    QCOMPARE(reply.status, 200);
    // Key order is checked on the raw body because QJsonObject sorts its keys and loses the order
    // on the wire.
    QCOMPARE(keysInOrder(reply.body), (QStringList{"items", "next_cursor"}));
    QCOMPARE(keysInOrder(reply.body, 3),
             (QStringList{"id", "song_url", "thumbnail_url", "artist", "song_name", "hex_code",
                          "created_at", "waveform", "is_favorite", "loudness", "peak"}));

    // The anchors make each pattern cover the whole value, so a full URL with a host, or a name
    // with a path in it, does not pass. The colour pattern likewise refuses a leading "#" and
    // capital letters.
    const QRegularExpression mediaPath(QStringLiteral("^/media/[0-9a-f]{32}\\.(mp3|wav)$"));
    const QRegularExpression imagePath(QStringLiteral("^/media/[0-9a-f]{32}\\.(jpg|png)$"));
    const QRegularExpression hex(QStringLiteral("^[0-9a-f]{6}$"));
    // Always three decimals and a final Z. This fixed width is what lets the paging test compare
    // times as plain strings.
    const QRegularExpression utc(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"));
    QSet<QString> artists, colours;
    // Both start at the far end of the range that each loudness must lie strictly inside, so the
    // first song replaces both.
    double quietest = 0, loudestSong = -70;
    for (const QJsonValue &v : all_) {
        const QJsonObject s = v.toObject();
        QVERIFY(s.value(QLatin1String("id")).isString());
        QVERIFY(mediaPath.match(s.value(QLatin1String("song_url")).toString()).hasMatch());
        QVERIFY(imagePath.match(s.value(QLatin1String("thumbnail_url")).toString()).hasMatch());
        QVERIFY(!s.value(QLatin1String("artist")).toString().isEmpty());
        QVERIFY(!s.value(QLatin1String("song_name")).toString().isEmpty());
        QVERIFY(hex.match(s.value(QLatin1String("hex_code")).toString()).hasMatch());
        QVERIFY(utc.match(s.value(QLatin1String("created_at")).toString()).hasMatch());
        // Compared as a JSON value: toBool() would also give false for a missing key or a value of
        // another type.
        QCOMPARE(s.value(QLatin1String("is_favorite")), QJsonValue(false));
        const QJsonArray waveform = s.value(QLatin1String("waveform")).toArray();
        QCOMPARE(waveform.size(), 100);
        double loudest = 0;
        for (const QJsonValue &p : waveform) {
            QVERIFY(p.isDouble() && p.toDouble() >= 0 && p.toDouble() <= 1);
            loudest = std::max(loudest, p.toDouble());
        }
        // Each waveform is scaled to its own loudest point, so a quiet song reaches 1 as well. The
        // level between songs is carried by loudness and peak.
        QCOMPARE(loudest, 1.0);
        // Every demo song is measured, below full scale.
        const QJsonValue loudness = s.value(QLatin1String("loudness"));
        const QJsonValue peak = s.value(QLatin1String("peak"));
        QVERIFY(loudness.isDouble() && loudness.toDouble() > -70 && loudness.toDouble() < 0);
        QVERIFY(peak.isDouble() && peak.toDouble() > loudness.toDouble() && peak.toDouble() < 0);
        quietest = std::min(quietest, loudness.toDouble());
        loudestSong = std::max(loudestSong, loudness.toDouble());
        artists.insert(s.value(QLatin1String("artist")).toString());
        colours.insert(s.value(QLatin1String("hex_code")).toString());
    }
    QVERIFY2(artists.size() >= 10, "the demo catalogue has varied artists");
    QVERIFY2(colours.size() >= 40, "and varied colours");
    // Songs from different sources differ in level; so do the demo songs.
    QVERIFY2(loudestSong - quietest >= 10, qPrintable(QString::number(loudestSong - quietest)));
    // Some songs are from today, for the "latest" carousel.
    const QString today = QDateTime::currentDateTime().date().toString(Qt::ISODate);
    int fromToday = 0;
    for (const QJsonValue &v : all_) {
        const QDateTime created =
            QDateTime::fromString(v[QLatin1String("created_at")].toString(), Qt::ISODateWithMs);
        // created_at is in UTC, so it is converted before the dates are compared: 23:30Z is
        // already the next day at UTC+2. The comparison adds 1 for a match and 0 otherwise.
        fromToday += created.toLocalTime().date() == QDate::currentDate();
    }
    QVERIFY2(fromToday >= 3, qPrintable(today));
}

void TestSongs::pagesWalkTheWholeCatalogueNewestFirst() {
    QList<int> pageSizes;
    QStringList ids;
    QByteArray cursor;
    // Three requests are enough for 45 songs. The bound ends the walk if the server keeps handing
    // out cursors, and the page sizes then fail to match.
    for (int guard = 0; guard < 10; ++guard) {
        // The first request leaves the cursor out altogether, since an empty "cursor=" is refused
        // with 422.
        const Reply reply = list(cursor.isEmpty() ? QByteArray() : "cursor=" + cursor);
        QCOMPARE(reply.status, 200);
        const QJsonArray page = reply.object().value(QLatin1String("items")).toArray();
        pageSizes.append(int(page.size()));
        for (const QJsonValue &v : page)
            ids.append(v[QLatin1String("id")].toString());
        const QJsonValue next = reply.object().value(QLatin1String("next_cursor"));
        // The last page must carry an explicit null. A missing key reads as undefined, which is
        // not null, and so fails the string check below.
        if (next.isNull())
            break;
        QVERIFY(next.isString());
        cursor = encode(next.toString());
    }
    // No limit is sent, so this also fixes the default page size: 45 = 20 + 20 + 5.
    QCOMPARE(pageSizes, (QList<int>{20, 20, 5}));
    QStringList expected;
    for (const QJsonValue &v : all_)
        expected.append(v[QLatin1String("id")].toString());
    // Equality with the single big page shows that no song is skipped or repeated where one page
    // ends and the next begins.
    QCOMPARE(ids, expected);
    // Equal times are allowed, so this checks only that no song is newer than the one before it.
    for (qsizetype i = 1; i < all_.size(); ++i) {
        QVERIFY(all_[i - 1][QLatin1String("created_at")].toString() >=
                all_[i][QLatin1String("created_at")].toString());
    }
}

void TestSongs::limit_data() {
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("hasNext");
    QTest::newRow("default") << QByteArray() << 20 << true;
    QTest::newRow("one") << QByteArray("limit=1") << 1 << true;
    // The page is full, yet nothing follows it. A cursor given merely because the page reached its
    // limit would fail this row.
    QTest::newRow("exactly all") << QByteArray("limit=45") << 45 << false;
    QTest::newRow("maximum") << QByteArray("limit=100") << 45 << false;
}

void TestSongs::limit() {
    QFETCH(QByteArray, query);
    QFETCH(int, count);
    QFETCH(bool, hasNext);
    const Reply reply = list(query);
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.object().value(QLatin1String("items")).toArray().size(), count);
    QCOMPARE(reply.object().value(QLatin1String("next_cursor")).isString(), hasNext);
}

void TestSongs::search_data() {
    QTest::addColumn<QString>("q");
    QTest::addColumn<QString>("expectedName"); // the one song that must be found, or empty
    QTest::addColumn<int>("count");            // -1: at least one
    QTest::newRow("title") << QStringLiteral("Night Drive") << QStringLiteral("Night Drive") << 1;
    QTest::newRow("title in other case")
        << QStringLiteral("nIGHT dRIVE") << QStringLiteral("Night Drive") << 1;
    QTest::newRow("blanks around")
        << QStringLiteral("  night drive ") << QStringLiteral("Night Drive") << 1;
    // This row and the next two need case folding and matching beyond ASCII.
    QTest::newRow("accented, lower case")
        << QStringLiteral("über") << QStringLiteral("Über den Wolken") << 1;
    QTest::newRow("greek capital from lower")
        << QStringLiteral("ωmega") << QStringLiteral("Ωmega Bloom") << 1;
    QTest::newRow("japanese") << QStringLiteral("散歩") << QStringLiteral("夜の散歩") << 1;
    QTest::newRow("no match") << QStringLiteral("zzqx") << QString() << 0;
    // In an SQL LIKE pattern "%" matches any text and "_" any single character, so unescaped they
    // would find songs instead of none.
    QTest::newRow("percent is literal") << QStringLiteral("%") << QString() << 0;
    QTest::newRow("underscore is literal") << QStringLiteral("_") << QString() << 0;
    QTest::newRow("quote is literal") << QStringLiteral("' OR '1'='1") << QString() << 0;
    // Blanks are trimmed away and leave no search at all, so the answer is the first default page
    // of 20 out of 45.
    QTest::newRow("only blanks searches nothing") << QStringLiteral("   ") << QString() << 20;
}

void TestSongs::search() {
    QFETCH(QString, q);
    QFETCH(QString, expectedName);
    QFETCH(int, count);
    const QJsonArray found = items("q=" + encode(q));
    if (count >= 0)
        QCOMPARE(found.size(), count);
    else
        QVERIFY(!found.isEmpty());
    // Trimmed and folded here just as the server is expected to do it, so that "nIGHT dRIVE" is
    // found in "Night Drive".
    const QString needle = q.trimmed().toCaseFolded();
    for (const QJsonValue &v : found) {
        if (needle.isEmpty())
            break;
        const QString name = v[QLatin1String("song_name")].toString().toCaseFolded();
        const QString artist = v[QLatin1String("artist")].toString().toCaseFolded();
        QVERIFY2(name.contains(needle) || artist.contains(needle),
                 qPrintable(name + u'/' + artist));
    }
    // first() is reached only with a result present: these rows expect a count of 1, and a failed
    // QCOMPARE above has already left the function.
    if (!expectedName.isEmpty())
        QCOMPARE(found.first()[QLatin1String("song_name")].toString(), expectedName);
}

void TestSongs::searchMatchesArtists() {
    const QString artist = all_[0][QLatin1String("artist")].toString();
    QStringList expected;
    for (const QJsonValue &v : all_) {
        if (v[QLatin1String("artist")].toString() == artist)
            expected.append(v[QLatin1String("id")].toString());
    }
    QStringList found;
    for (const QJsonValue &v : items("limit=100&q=" + encode(artist.toUpper())))
        found.append(v[QLatin1String("id")].toString());
    // Checks only that the artist's songs are among the results. The search also looks at song
    // names and at parts of words, so it may rightly find more.
    for (const QString &id : expected)
        QVERIFY(found.contains(id));
}

void TestSongs::searchPagesMatchOneBigPage() {
    // Paging a search with small pages gives exactly the one-page result, in order.
    const QJsonArray whole = items("q=e&limit=100");
    // At least 8 results make three pages or more (3 + 3 + 2), so a cursor taken from a page that
    // was itself reached by cursor is tested too.
    QVERIFY(whole.size() > 7);
    QJsonArray walked;
    QByteArray cursor;
    // Even if all 45 songs matched, 15 pages of 3 would do; the bound only stops a walk that never
    // ends.
    for (int guard = 0; guard < 50; ++guard) {
        // The search and limit are repeated with each cursor.
        const Reply reply =
            list("limit=3&q=e" + (cursor.isEmpty() ? QByteArray() : "&cursor=" + cursor));
        for (const QJsonValue &v : reply.object().value(QLatin1String("items")).toArray())
            walked.append(v);
        const QJsonValue next = reply.object().value(QLatin1String("next_cursor"));
        if (!next.isString())
            break;
        cursor = encode(next.toString());
    }
    // Compares whole song objects, not just ids.
    QCOMPARE(walked, whole);
}

void TestSongs::badParameters_data() {
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QString>("detail");
    const QString limit = QStringLiteral("limit must be a whole number from 1 to 100.");
    const QString cursor = QStringLiteral("The cursor is not valid.");
    QTest::newRow("limit 0") << QByteArray("limit=0") << limit;
    QTest::newRow("limit 101") << QByteArray("limit=101") << limit;
    QTest::newRow("limit negative") << QByteArray("limit=-1") << limit;
    QTest::newRow("limit fraction") << QByteArray("limit=1.5") << limit;
    QTest::newRow("limit word") << QByteArray("limit=ten") << limit;
    QTest::newRow("limit empty") << QByteArray("limit=") << limit;
    QTest::newRow("limit with plus") << QByteArray("limit=+5") << limit;
    // Twenty digits do not fit in 64 bits, so an overflow must not wrap round to an accepted
    // number.
    QTest::newRow("limit huge") << QByteArray("limit=99999999999999999999") << limit;
    QTest::newRow("favorites yes")
        << QByteArray("favorites=yes") << QStringLiteral("favorites must be true or false.");
    // One character over the limit of 200.
    QTest::newRow("q too long") << "q=" + QByteArray(201, 'a')
                                << QStringLiteral("q must be at most 200 characters.");
    QTest::newRow("cursor garbage") << QByteArray("cursor=abc") << cursor;
    QTest::newRow("cursor empty") << QByteArray("cursor=") << cursor;
    QTest::newRow("cursor symbols") << QByteArray("cursor=%27%3B--") << cursor;
    // Decodes properly as base64, so the cursor's content has to be checked as well as its
    // encoding.
    QTest::newRow("cursor base64 of junk")
        << "cursor=" + QByteArray("hello world").toBase64() << cursor;
    // The first two bytes of a three-byte UTF-8 character: the escapes are well formed, but the
    // text they give is not.
    QTest::newRow("bad escape") << QByteArray("q=%E0%A4")
                                << QStringLiteral("The query string is malformed.");
}

void TestSongs::badParameters() {
    QFETCH(QByteArray, query);
    QFETCH(QString, detail);
    const Reply reply = list(query);
    QCOMPARE(reply.status, 422);
    QCOMPARE(reply.detail(), detail);
}

void TestSongs::listNeedsAToken() {
    // Calls request() directly because list() would put in the shared account's token.
    const Reply none = request(server_.port(), "GET", "/song/list");
    QCOMPARE(none.status, 401);
    QVERIFY(!none.detail().isEmpty());
    QCOMPARE(list({}, QStringLiteral("not-a-token")).status, 401);
}

void TestSongs::favoritesAreIdempotentAndPerUser() {
    const Account other = createAccount(server_.port(), QStringLiteral("Other"));
    // all_ runs from newest to oldest, so first is the newer of the two songs.
    const QString first = all_[3][QLatin1String("id")].toString();
    const QString second = all_[30][QLatin1String("id")].toString();
    // Returns status and body together, so one comparison checks both the 204 and that nothing is
    // sent with it.
    auto mark = [&](const QByteArray &method, const QString &id, const QString &token) {
        const Reply r =
            request(server_.port(), method, "/song/" + id.toUtf8() + "/favorite", bearer(token));
        return std::pair{r.status, r.body};
    };
    auto ids = [](const QJsonArray &songs) {
        QStringList out;
        for (const QJsonValue &v : songs)
            out.append(v[QLatin1String("id")].toString());
        return out;
    };

    // The older song is marked first, so the order expected below is that of the catalogue and not
    // the order of marking. The repeated PUT must neither fail nor list the song twice.
    QCOMPARE(mark("PUT", second, account_.token), std::pair(204, QByteArray()));
    QCOMPARE(mark("PUT", first, account_.token), std::pair(204, QByteArray()));
    QCOMPARE(mark("PUT", first, account_.token), std::pair(204, QByteArray()));
    QCOMPARE(mark("PUT", second, other.token), std::pair(204, QByteArray()));

    const QJsonArray mine = items("favorites=true");
    QCOMPARE(ids(mine), (QStringList{first, second}));
    for (const QJsonValue &v : mine)
        QCOMPARE(v[QLatin1String("is_favorite")], QJsonValue(true));
    QCOMPARE(ids(items("favorites=true", other.token)), QStringList{second});

    // In the full list the flag is per user.
    for (const QJsonValue &v : items("limit=100")) {
        const QString id = v[QLatin1String("id")].toString();
        QCOMPARE(v[QLatin1String("is_favorite")].toBool(), id == first || id == second);
    }
    for (const QJsonValue &v : items("limit=100", other.token))
        QCOMPARE(v[QLatin1String("is_favorite")].toBool(),
                 v[QLatin1String("id")].toString() == second);

    // Favourites page like the full list and combine with search.
    const Reply page = list("favorites=true&limit=1");
    QCOMPARE(ids(page.object().value(QLatin1String("items")).toArray()), QStringList{first});
    const QByteArray next = encode(page.object().value(QLatin1String("next_cursor")).toString());
    // The cursor comes from a filtered page, and the next one must skip the unmarked songs that
    // lie between positions 3 and 30.
    QCOMPARE(ids(items("favorites=true&limit=1&cursor=" + next)), QStringList{second});
    const QString secondName = all_[30][QLatin1String("song_name")].toString();
    QCOMPARE(ids(items("favorites=true&q=" + encode(secondName))), QStringList{second});

    QCOMPARE(mark("DELETE", first, account_.token), std::pair(204, QByteArray()));
    // Removing a mark that is already gone still answers 204, as long as the song exists.
    QCOMPARE(mark("DELETE", first, account_.token), std::pair(204, QByteArray()));
    QCOMPARE(ids(items("favorites=true")), QStringList{second});
    // Only one song is marked by now, so a full page of 20 shows that false does not narrow the
    // list to favourites.
    QCOMPARE(items("favorites=false").size(), 20);
}

void TestSongs::favoriteOfUnknownSong_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("id");
    QTest::newRow("well-formed unknown id")
        << QByteArray("PUT") << QByteArray("0123456789abcdef0123456789abcdef");
    // Unlike a repeated DELETE on a real song, which gives 204, an unknown song is a 404.
    QTest::newRow("unknown id, DELETE")
        << QByteArray("DELETE") << QByteArray("0123456789abcdef0123456789abcdef");
    QTest::newRow("not an id") << QByteArray("PUT") << QByteArray("42");
    // Unescapes to 1' OR '1'='1, which has to be treated as an id that matches nothing.
    QTest::newRow("sql-like id") << QByteArray("PUT") << QByteArray("1%27%20OR%20%271%27%3D%271");
    // Makes the path /song/../favorite. The answer must still be that of an unknown song, so ".."
    // counts as an id here and not as a step up.
    QTest::newRow("dot segments") << QByteArray("PUT") << QByteArray("..");
}

void TestSongs::favoriteOfUnknownSong() {
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, id);
    // The id is put into the path without encoding, so the rows carry their own escapes.
    const Reply reply =
        request(server_.port(), method, "/song/" + id + "/favorite", bearer(account_.token));
    QCOMPARE(reply.status, 404);
    QCOMPARE(reply.detail(), QStringLiteral("Song not found."));
}

void TestSongs::cleanupTestCase() {
    // A clean exit on SIGTERM; a sanitizer report or a crash in the server fails here.
    QCOMPARE(server_.stop(), 0);
}

// Runs the tests with a QCoreApplication and needs no display. The moc file is included below
// because a class with Q_OBJECT is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestSongs)
#include "tst_songs.moc"
