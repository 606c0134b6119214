// Media files: served without a token, with their content type, byte ranges for seeking,
// and 404 for anything that is not a stored file.
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QtTest>

using namespace ostrel::test;

// Compares what the server sends for media files with the bytes on its disk. initTestCase takes
// the first song of the list, keeps its two URLs and reads the stored file into songBytes_, the
// reference for the body, length and range checks that follow. The tests only read this shared
// state, so they do not depend on each other's order, but all of them need initTestCase to have
// succeeded.
class TestMedia : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void wholeFiles_data();
    void wholeFiles();
    void ranges_data();
    void ranges();
    void unsatisfiableRange();
    void notStoredFiles_data();
    void notStoredFiles();

private:
    // No test uploads anything, so the song under test comes from the demo data requested here.
    // Each option and its value are separate list items.
    LocalServer server_{{QStringLiteral("--demo"), QStringLiteral("--demo-songs"),
                         QStringLiteral("2"), QStringLiteral("--demo-max-seconds"),
                         QStringLiteral("3")}};
    QByteArray songPath_;
    QByteArray thumbnailPath_;
    QByteArray songBytes_;
};

void TestMedia::initTestCase() {
    QVERIFY(server_.start());
    const Account account = createAccount(server_.port());
    const Reply list = request(server_.port(), "GET", "/song/list", bearer(account.token));
    // An empty list does not crash here: first() yields an undefined value, both paths become
    // empty, and opening the file below fails the setup.
    const QJsonObject song =
        list.object().value(QLatin1String("items")).toArray().first().toObject();
    songPath_ = song.value(QLatin1String("song_url")).toString().toUtf8();
    thumbnailPath_ = song.value(QLatin1String("thumbnail_url")).toString().toUtf8();
    // "/media/" is 7 characters long, so mid(7) leaves the bare file name: "/media/abc.mp3"
    // becomes "abc.mp3" in the media folder on disk.
    QFile file(server_.dataFolder() + QStringLiteral("/media/") +
               QString::fromUtf8(songPath_.mid(7)));
    QVERIFY(file.open(QIODevice::ReadOnly));
    songBytes_ = file.readAll();
    // The highest start offset in ranges_data is 1000, so a byte at that position must exist.
    QVERIFY(songBytes_.size() > 1000);
}

void TestMedia::wholeFiles_data() {
    QTest::addColumn<QByteArray>("method");
    // True requests songPath_, false thumbnailPath_. Only the song has reference bytes to compare
    // with.
    QTest::addColumn<bool>("song");
    QTest::addColumn<QByteArray>("contentType");
    QTest::newRow("song") << QByteArray("GET") << true << QByteArray("audio/mpeg");
    QTest::newRow("song, HEAD") << QByteArray("HEAD") << true << QByteArray("audio/mpeg");
    QTest::newRow("thumbnail") << QByteArray("GET") << false << QByteArray("image/jpeg");
}

void TestMedia::wholeFiles() {
    QFETCH(QByteArray, method);
    QFETCH(bool, song);
    QFETCH(QByteArray, contentType);
    // No Authorization header: the audio engine sends none.
    const Reply reply = request(server_.port(), method, song ? songPath_ : thumbnailPath_);
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.header("content-type"), contentType);
    QCOMPARE(reply.header("accept-ranges"), QByteArray("bytes"));
    // Checked for HEAD too: the header must give the full length although no body follows.
    if (song)
        QCOMPARE(reply.header("content-length").toLongLong(), songBytes_.size());
    if (method == "HEAD")
        QVERIFY(reply.body.isEmpty());
    else if (song)
        QCOMPARE(reply.body, songBytes_);
    else
        QVERIFY(QImage::fromData(reply.body).width() > 0);
}

void TestMedia::ranges_data() {
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<int>("status");
    // A negative value counts back from the end of the file, as in the "last bytes" row.
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("last"); // inclusive; -1: end of file
    QTest::newRow("seek into the middle")
        << QByteArray("bytes=1000-1499") << 206 << qint64(1000) << qint64(1499);
    QTest::newRow("open end") << QByteArray("bytes=700-") << 206 << qint64(700) << qint64(-1);
    QTest::newRow("one byte") << QByteArray("bytes=0-0") << 206 << qint64(0) << qint64(0);
    QTest::newRow("last bytes") << QByteArray("bytes=-300") << 206 << qint64(-300) << qint64(-1);
    // An end beyond the file is cut to the last byte and still answered with 206.
    QTest::newRow("end past the file")
        << QByteArray("bytes=900-99999999") << 206 << qint64(900) << qint64(-1);
    // A Range header that is not honoured gives the whole file with 200, which 0 and -1 describe.
    // The next two rows expect the same.
    QTest::newRow("reversed range ignored")
        << QByteArray("bytes=50-10") << 200 << qint64(0) << qint64(-1);
    QTest::newRow("other unit ignored")
        << QByteArray("items=0-5") << 200 << qint64(0) << qint64(-1);
    QTest::newRow("several ranges ignored")
        << QByteArray("bytes=0-1,5-6") << 200 << qint64(0) << qint64(-1);
}

void TestMedia::ranges() {
    QFETCH(QByteArray, range);
    QFETCH(int, status);
    QFETCH(qint64, first);
    QFETCH(qint64, last);
    const qint64 size = songBytes_.size();
    // Turns the row into absolute offsets. For a file of 5000 bytes, "bytes=-300" has first = -300
    // and last = -1, which become 4700 and 4999.
    if (first < 0)
        first += size;
    if (last < 0)
        last = size - 1;
    const Reply reply = request(server_.port(), "GET", songPath_, {{"Range", range}});
    QCOMPARE(reply.status, status);
    // Both ends are inclusive, hence the + 1: 1000 to 1499 is 500 bytes.
    QCOMPARE(reply.body, songBytes_.mid(first, last - first + 1));
    QCOMPARE(reply.header("content-length").toLongLong(), last - first + 1);
    QCOMPARE(reply.header("content-type"), QByteArray("audio/mpeg"));
    if (status == 206) {
        QCOMPARE(reply.header("content-range"), "bytes " + QByteArray::number(first) + '-' +
                                                    QByteArray::number(last) + '/' +
                                                    QByteArray::number(size));
    }
}

void TestMedia::unsatisfiableRange() {
    const QByteArray size = QByteArray::number(songBytes_.size());
    // Offsets start at 0, so the size itself is the first offset past the end: in a file of 5000
    // bytes the last valid start is 4999.
    const Reply reply =
        request(server_.port(), "GET", songPath_, {{"Range", "bytes=" + size + "-"}});
    QCOMPARE(reply.status, 416);
    // The star stands in for the range, and the size still tells the client how long the file is.
    QCOMPARE(reply.header("content-range"), "bytes */" + size);
    QCOMPARE(reply.detail(), QStringLiteral("The requested range is outside the file."));
}

void TestMedia::notStoredFiles_data() {
    QTest::addColumn<QByteArray>("target");
    QTest::newRow("unknown name") << QByteArray("/media/0123456789abcdef0123456789abcdef.mp3");
    QTest::newRow("database") << QByteArray("/media/ostrel.sqlite");
    // This row and the next two name the same file above the media folder: plainly, with the slash
    // escaped as %2F, and with the dots escaped as %2e. Decoding must not open a way out of the
    // folder.
    QTest::newRow("parent") << QByteArray("/media/../ostrel.sqlite");
    QTest::newRow("encoded parent") << QByteArray("/media/..%2Fostrel.sqlite");
    QTest::newRow("encoded dots") << QByteArray("/media/%2e%2e/ostrel.sqlite");
    QTest::newRow("absolute") << QByteArray("/media/%2Fetc%2Fpasswd");
    QTest::newRow("folder") << QByteArray("/media/");
    QTest::newRow("data folder") << QByteArray("/ostrel.sqlite");
    // chopped(3) drops "mp3" but keeps the dot, so the name is that of a stored file with another
    // extension.
    QTest::newRow("other extension") << songPath_.chopped(3) + "txt";
    // Only the part after "/media/" is changed, so the route still matches and the file name alone
    // decides.
    QTest::newRow("uppercase name") << songPath_.left(7) + songPath_.mid(7).toUpper();
}

void TestMedia::notStoredFiles() {
    QFETCH(QByteArray, target);
    const Reply reply = request(server_.port(), "GET", target);
    QCOMPARE(reply.status, 404);
    // The same text as for an unknown route, so the reply does not reveal why a path was refused.
    QCOMPARE(reply.detail(), QStringLiteral("Not found."));
}

void TestMedia::cleanupTestCase() {
    // A clean exit on SIGTERM; a sanitizer report or a crash in the server fails here.
    QCOMPARE(server_.stop(), 0);
}

QTEST_GUILESS_MAIN(TestMedia)
#include "tst_media.moc"
