/*
 * Drives SongsRepository against a scripted local HTTP server and checks both directions: what
 * goes out on the wire and what becomes of the answer. A test scripts the server first, builds the
 * repository on its base URL, waits for the call with blockingWait and then reads the recorded
 * requests. The tables feed the test of the same name, with run() turning list, favourite and
 * upload calls into one comparable text. Multipart uploads are taken apart again by partsOf(), so
 * that names, order and bytes can be compared exactly.
 */
#include "core/state/blocking_wait.h"
#include "features/songs/repositories/songs_repository.h"
#include "support/scripted_http_server.h"
#include "support/test_suite.h"

#include <QTemporaryDir>
#include <QTest>

// Lets a ScriptedAnswer be a table column read back with QFETCH. The macro specialises a Qt
// template, so it has to stand outside any namespace and use the qualified name.
Q_DECLARE_METATYPE(ostrel::testing::ScriptedAnswer)

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;

namespace {

// Lets one answer table cover calls with different signatures and result types.
enum class Call { List, Mark, Unmark, Upload };

// Expected wherever an error answer carries no usable detail text. Listing and marking expect this
// same wording, not only uploads.
const QString kFallback = QStringLiteral("Upload failed, please try again.");

// Leaves the path unset, so the bytes can only come from the callback. The lambda captures the
// content by value and stays valid after the argument is gone.
PickedFile bytesFile(const QString &name, const QByteArray &content) {
    return PickedFile{name, std::nullopt, [content] { return content; }};
}

// Runs one call; the failure text, or the empty text on success.
QString run(SongsRepository &repository, Call call) {
    // The results have different value types, so each branch waits for its own and reduces it to
    // the failure text. An empty text therefore means success, and a failure with an empty message
    // would look the same.
    switch (call) {
    case Call::List: {
        // The token must stay "tok" in all branches, because answers() compares the Authorization
        // header with it.
        const auto result = blockingWait(
            repository.getSongs(std::nullopt, QString(), SongScope::all, QStringLiteral("tok")));
        return result.isFailure() ? result.failure().message() : QString();
    }
    case Call::Mark:
    case Call::Unmark: {
        // Mark and Unmark differ only in the flag, which answers() later expects to see as PUT or
        // DELETE.
        const auto result = blockingWait(repository.setFavorite(
            call == Call::Mark, QStringLiteral("abc"), QStringLiteral("tok")));
        return result.isFailure() ? result.failure().message() : QString();
    }
    case Call::Upload: {
        const auto result = blockingWait(repository.uploadSong(
            QStringLiteral("Ada"), QStringLiteral("1db954"), bytesFile("a.mp3", "ID3"),
            bytesFile("a.png", "PNG"), QStringLiteral("One"), QStringLiteral("tok")));
        return result.isFailure() ? result.failure().message() : QString();
    }
    }
    // The enumerators all return above; this gives a result for a value outside the enum.
    return QString();
}

// Both header values are kept without their header names. contentType stays empty when the part
// sends no such header.
struct Part {
    QByteArray disposition;
    QByteArray contentType;
    QByteArray body;
};

// The parts of a multipart/form-data body, in the order sent.
QList<Part> partsOf(const RecordedRequest &request) {
    const QByteArray type = request.header("Content-Type");
    // Delimiters in the body are the boundary with "--" in front. The 9 skips "boundary=", and
    // quotes are removed because the header may quote the value while the body never does.
    const QByteArray boundary = "--" + type.mid(type.indexOf("boundary=") + 9).replace('"', "");
    QList<Part> parts;
    QList<QByteArray> chunks;
    qsizetype at = request.body.indexOf(boundary);
    // Takes what lies between two neighbouring delimiters. The closing one starts with the same
    // bytes as the others, so it ends the last part, and the search after it finds nothing and
    // stops the loop.
    while (at >= 0) {
        const qsizetype next = request.body.indexOf(boundary, at + boundary.size());
        if (next < 0)
            break;
        // Skips the line break after the delimiter (2) and drops the one before the next (4 in
        // all). In "--B\r\nX\r\n--B--" the delimiter has 3 bytes, at is 0 and next is 8, so this
        // is mid(5, 1), which gives "X".
        chunks << request.body.mid(at + boundary.size() + 2, next - at - boundary.size() - 4);
        at = next;
    }
    for (const QByteArray &chunk : chunks) {
        // The first blank line ends the headers. Later ones belong to the body and are left in it.
        const qsizetype split = chunk.indexOf("\r\n\r\n");
        Part part;
        for (const QByteArray &line : chunk.left(split).split('\n')) {
            // Splitting at '\n' leaves a '\r' at the end, which trimming removes. Header names are
            // matched in lower case, but the value is cut from the original text so that its case
            // survives; 20 and 13 are the lengths of the two names with their colons.
            const QByteArray trimmed = line.trimmed();
            if (trimmed.toLower().startsWith("content-disposition:"))
                part.disposition = trimmed.mid(20).trimmed();
            else if (trimmed.toLower().startsWith("content-type:"))
                part.contentType = trimmed.mid(13).trimmed();
        }
        // Skips the four bytes of the blank line and takes the rest untouched, since a file body
        // may hold any bytes.
        part.body = chunk.mid(split + 4);
        parts << part;
    }
    return parts;
}

} // namespace

// Has to follow the enum's definition and stand outside the unnamed namespace, so it cannot move
// up to the other declaration.
Q_DECLARE_METATYPE(Call)

class TestSongsRepository : public QObject {
    Q_OBJECT
private slots:
    void listQuery_data() {
        QTest::addColumn<QString>("cursor"); // null: none
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("favorites");
        QTest::addColumn<QString>("expected");
        // QString() is null and means no cursor, while "" is an empty but present text. The two
        // must not be swapped in the first column.
        QTest::newRow("first page of all") << QString() << "" << false << "limit=20";
        // The query is trimmed before it is tested for emptiness, so blanks leave out q
        // altogether.
        QTest::newRow("blanks only send no q") << QString() << "  \t " << false << "limit=20";
        QTest::newRow("favourites alone") << QString() << "" << true << "limit=20&favorites=true";
        // Also fixes the order of the parameters: limit, q, favorites, then cursor in the rows
        // below.
        QTest::newRow("trimmed words with plus for spaces")
            << QString() << "  night drive " << true << "limit=20&q=night+drive&favorites=true";
        QTest::newRow("cursor passed back last") << "c1"
                                                 << "rock" << false << "limit=20&q=rock&cursor=c1";
        // An unescaped '&' or '=' in the typed text would start a parameter of its own. '+' has to
        // become %2B, because a bare plus stands for a space here.
        QTest::newRow("reserved characters cannot add parameters")
            << "a+b/=&c"
            << "rock&favorites=true" << false
            << "limit=20&q=rock%26favorites%3Dtrue&cursor=a%2Bb%2F%3D%26c";
        // The letter ö is two bytes in UTF-8, C3 and B6, and each is escaped on its own.
        QTest::newRow("UTF-8 percent-encoded")
            << QString() << "Björk" << false << "limit=20&q=Bj%C3%B6rk";
    }
    void listQuery() {
        QFETCH(QString, cursor);
        QFETCH(QString, query);
        QFETCH(bool, favorites);
        QFETCH(QString, expected);
        const SongScope scope = favorites ? SongScope::favorites : SongScope::all;
        // Turns the table's null text back into a missing cursor. Testing isEmpty() instead would
        // also swallow a cursor that is present but empty.
        const std::optional<QString> givenCursor =
            cursor.isNull() ? std::nullopt : std::optional<QString>(cursor);
        QCOMPARE(SongsRepository::listQuery(givenCursor, query, scope), expected);

        // The same text arrives on the wire, with the bearer header.
        ScriptedHttpServer server;
        server.answerAlways(ScriptedAnswer::json(200, R"({"items":[]})"));
        SongsRepository repository(server.baseUrl());
        // The blank inside the token shows that it reaches the header unchanged, without the
        // encoding used for the query.
        const auto result = blockingWait(repository.getSongs(givenCursor, query, scope, "tok en"));
        QVERIFY(result.isSuccess());
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().method, QByteArray("GET"));
        // Comparing the raw target catches a second round of encoding or decoding on the way out,
        // such as %2B turning into %252B or back into a plus.
        QCOMPARE(server.requests().first().target, "/song/list?" + expected.toUtf8());
        QCOMPARE(server.requests().first().header("Authorization"), QByteArray("Bearer tok en"));
    }

    // Success depends on the exact status: 200 for a list, 204 for a mark or unmark, 201 for an
    // upload. Other statuses give the detail text if there is one, otherwise the fallback.
    void answers_data() {
        QTest::addColumn<Call>("call");
        QTest::addColumn<ScriptedAnswer>("answer");
        QTest::addColumn<QString>("failure"); // empty: success; "*": a description of its own

        QTest::newRow("list: empty last page")
            << Call::List << ScriptedAnswer::json(200, R"({"items":[]})") << "";
        QTest::newRow("list: 401 detail")
            << Call::List << ScriptedAnswer::json(401, R"({"detail":"Not authenticated."})")
            << "Not authenticated.";
        QTest::newRow("list: 500 HTML page")
            << Call::List << ScriptedAnswer::respond(500, "<html>oops</html>", "text/html")
            << kFallback;
        // A detail counts only when it is a string. A list or an object must not be shown to the
        // user as raw JSON.
        QTest::newRow("list: detail that is a list")
            << Call::List << ScriptedAnswer::json(422, R"({"detail":["bad"]})") << kFallback;
        QTest::newRow("list: detail that is an object")
            << Call::List << ScriptedAnswer::json(422, R"({"detail":{"msg":"bad"}})") << kFallback;
        QTest::newRow("list: error body a JSON list")
            << Call::List << ScriptedAnswer::json(400, R"([{"detail":"x"}])") << kFallback;
        QTest::newRow("list: 201 is not success")
            << Call::List << ScriptedAnswer::json(201, R"({"items":[]})") << kFallback;
        // From here on the status is right but the body is not what the call needs, so the failure
        // has a text other than the fallback.
        QTest::newRow("list: body a list") << Call::List << ScriptedAnswer::json(200, "[]") << "*";
        QTest::newRow("list: items not a list")
            << Call::List << ScriptedAnswer::json(200, R"({"items":{}})") << "*";
        // The id is a number where a string is needed, and this one bad song fails the whole page.
        QTest::newRow("list: song of the wrong type")
            << Call::List << ScriptedAnswer::json(200, R"({"items":[{"id":7}]})") << "*";
        QTest::newRow("list: not JSON") << Call::List << ScriptedAnswer::json(200, "items") << "*";
        // The byte E9 followed by a quote is not valid UTF-8. It has to be refused, not replaced
        // by a substitute character inside the id.
        QTest::newRow("list: malformed UTF-8")
            << Call::List << ScriptedAnswer::json(200, "{\"items\":[{\"id\":\"\xE9\"}]}") << "*";
        QTest::newRow("list: connection dropped")
            << Call::List << ScriptedAnswer::drop() << "reach";
        // The call must come to an end by itself although the body does not, and it reports the
        // server as unreachable.
        QTest::newRow("list: a body that never ends")
            << Call::List << ScriptedAnswer::endless(200, "application/json") << "reach";
        // The same holds for an error status: the call may not wait for a complete body in the
        // hope of a detail.
        QTest::newRow("list: an error body that never ends")
            << Call::List << ScriptedAnswer::endless(400, "application/json") << "reach";
        QTest::newRow("mark: 204") << Call::Mark << ScriptedAnswer::respond(204, "", "") << "";
        QTest::newRow("unmark: 204") << Call::Unmark << ScriptedAnswer::respond(204, "", "") << "";
        // Even a successful-looking 200 is refused, because only 204 confirms the change.
        QTest::newRow("mark: 200 is a failure")
            << Call::Mark << ScriptedAnswer::json(200, "{}") << kFallback;
        QTest::newRow("unmark: 404 detail")
            << Call::Unmark << ScriptedAnswer::json(404, R"({"detail":"Song not found."})")
            << "Song not found.";
        QTest::newRow("upload: 201 object")
            << Call::Upload << ScriptedAnswer::json(201, R"({"id":"n"})") << "";
        QTest::newRow("upload: 201 with a JSON list")
            << Call::Upload << ScriptedAnswer::json(201, "[1]") << "*";
        // The detail is used although 200 is not an error status, so it is looked for on any
        // status other than the expected one.
        QTest::newRow("upload: 200 is a failure with the detail")
            << Call::Upload << ScriptedAnswer::json(200, R"({"detail":"Too large."})")
            << "Too large.";
        QTest::newRow("upload: 413 without detail")
            << Call::Upload
            << ScriptedAnswer::respond(413, "Request Entity Too Large", "text/plain") << kFallback;
        QTest::newRow("upload: dropped") << Call::Upload << ScriptedAnswer::drop() << "reach";
    }
    void answers() {
        QFETCH(Call, call);
        QFETCH(ScriptedAnswer, answer);
        QFETCH(QString, failure);
        ScriptedHttpServer server;
        server.answerAlways(answer);
        SongsRepository repository(server.baseUrl());
        const QString message = run(repository, call);
        // The exact wording is left open here; it only has to be present and to differ from both
        // the fallback and the connection text.
        if (failure == QLatin1String("*")) {
            QVERIFY(!message.isEmpty());
            QVERIFY2(message != kFallback && !message.startsWith("Cannot reach"),
                     qPrintable(message));
        } else if (failure == QLatin1String("reach")) {
            QCOMPARE(message,
                     QStringLiteral("Cannot reach the server (") + server.baseUrl() +
                         QStringLiteral("). Check your connection and the server address."));
        } else {
            // For rows with an empty failure this compares with the empty text that run() gives on
            // success.
            QCOMPARE(message, failure);
        }
        const RecordedRequest &sent = server.requests().first();
        QCOMPARE(sent.header("Authorization"), QByteArray("Bearer tok"));
        // The song id travels in the path and the direction in the method, so there is nothing to
        // send in the body.
        if (call == Call::Mark || call == Call::Unmark) {
            QCOMPARE(sent.method, call == Call::Mark ? QByteArray("PUT") : QByteArray("DELETE"));
            QCOMPARE(sent.target, QByteArray("/song/abc/favorite"));
            QVERIFY(sent.body.isEmpty());
        }
    }

    // A page holds at most the songs asked for; the rest are dropped without being read.
    void aPageHoldsNoMoreThanWasAskedFor_data() {
        QTest::addColumn<int>("sent");
        QTest::addColumn<QByteArray>("after"); // a further item behind the songs sent

        QTest::newRow("a full page") << SongsRepository::kPageSize << QByteArray();
        QTest::newRow("a page of 100,000 songs") << 100000 << QByteArray();
        // The extra item has a numeric id, which fails a page when it is read. Success here shows
        // that reading stops at the page size instead of cutting the list afterwards.
        QTest::newRow("an unreadable item after the page")
            << SongsRepository::kPageSize << QByteArray(R"({"id":1})");
    }
    void aPageHoldsNoMoreThanWasAskedFor() {
        QFETCH(int, sent);
        QFETCH(QByteArray, after);
        QByteArray items;
        // Yields {"id":"s0"},{"id":"s1"} and so on, with a comma before each item but the first.
        // The ids carry their position, which the order check below relies on.
        for (int i = 0; i < sent; ++i)
            items += QByteArray(i ? "," : "") + "{\"id\":\"s" + QByteArray::number(i) + "\"}";
        if (!after.isEmpty())
            items += ',' + after;
        ScriptedHttpServer server;
        // The cursor stands behind the items, so the surplus has to be skipped properly for it to
        // be found.
        server.answerAlways(
            ScriptedAnswer::json(200, "{\"items\":[" + items + "],\"next_cursor\":\"c2\"}"));
        SongsRepository repository(server.baseUrl());
        const auto result = blockingWait(
            repository.getSongs(std::nullopt, QString(), SongScope::all, QStringLiteral("tok")));
        // Asks for the failure only if there is one; the message is for the test log.
        QVERIFY2(result.isSuccess(),
                 qPrintable(result.isFailure() ? result.failure().message() : QString()));
        const SongPage &page = result.value();
        QCOMPARE(page.items.size(), SongsRepository::kPageSize);
        // The songs kept must be the first ones sent, in their order.
        for (int i = 0; i < page.items.size(); ++i)
            QCOMPARE(page.items.at(i).id(), QStringLiteral("s%1").arg(i));
        QCOMPARE(page.nextCursor, std::optional<QString>(QStringLiteral("c2")));
    }

    void uploadReadsItsAnswerAsUtf8Always() {
        ScriptedHttpServer server;
        // The header claims Latin-1 while the bytes are UTF-8. Trusting the header would turn the
        // é into two characters.
        server.answerAlways(ScriptedAnswer::respond(201, R"({"song_name":"café"})",
                                                    "application/json; charset=iso-8859-1"));
        SongsRepository repository(server.baseUrl());
        const auto result = blockingWait(repository.uploadSong(
            "Ada", "1db954", bytesFile("a.mp3", "ID3"), bytesFile("a.png", "PNG"), "One", "tok"));
        QVERIFY(result.isSuccess());
        QCOMPARE(result.value().value("song_name").toString(), QStringLiteral("café"));
    }

    void timeLimitAppliesExceptToTheUpload() {
        ScriptedHttpServer server;
        server.answerAlways(ScriptedAnswer::neverFinish());
        // A short limit keeps the test quick, and the same repository serves all three calls, so
        // the upload runs under the limit it is meant to ignore.
        SongsRepository repository(server.baseUrl(), 200ms);
        const QString unreachable =
            QStringLiteral("Cannot reach the server (") + server.baseUrl() +
            QStringLiteral("). Check your connection and the server address.");
        QCOMPARE(run(repository, Call::List), unreachable);
        QCOMPARE(run(repository, Call::Mark), unreachable);

        // An answer that takes longer than the limit still completes an upload.
        server.answerAlways(ScriptedAnswer::trickle(201, R"({"id":"slow-answer"})"));
        // The empty text means success, where the two calls above gave up.
        QCOMPARE(run(repository, Call::Upload), QString());
    }

    void uploadSendsPartsInOrder_data() {
        QTest::addColumn<bool>("fromDisk");
        QTest::newRow("files with a path are streamed") << true;
        QTest::newRow("files without a path are sent from their bytes") << false;
    }
    void uploadSendsPartsInOrder() {
        QFETCH(bool, fromDisk);
        // Declared before the upload because its destructor deletes the files that are being
        // streamed.
        QTemporaryDir dir;
        // The end marker after 70000 equal bytes reveals a body cut short or sent in the wrong
        // order of chunks.
        const QByteArray audio = QByteArray(70000, 'a') + "end";
        // Holds a line break, a control byte and a byte above 127, so any treatment as text would
        // change it.
        const QByteArray image = "\x89PNG\r\n\x1a\nbytes";
        PickedFile audioFile = bytesFile(QStringLiteral("Mé \"song\".mp3"), audio);
        PickedFile imageFile = bytesFile(QStringLiteral("cover.png"), image);
        if (fromDisk) {
            for (auto *file : {&audioFile, &imageFile}) {
                // The names on disk differ from the picked names, which shows that the file name
                // sent comes from the name and not from the path.
                QFile out(dir.filePath(file->name == "cover.png" ? "c.bin" : "a.bin"));
                QVERIFY(out.open(QIODevice::WriteOnly));
                // The content must be fetched before the callback is replaced below. The file is
                // closed, and so flushed, when out leaves scope at the end of the pass.
                out.write(file->readBytes());
                file->path = out.fileName();
                // Aborts the test if the bytes are asked for although a path is known; large files
                // would otherwise be loaded whole.
                file->readBytes = []() -> QByteArray { qFatal("read from disk, not from memory"); };
            }
        }
        ScriptedHttpServer server;
        server.answerAlways(ScriptedAnswer::json(201, R"({"id":"n"})"));
        SongsRepository repository(server.baseUrl());
        const auto result = blockingWait(
            repository.uploadSong(QStringLiteral("Ádám"), QStringLiteral("1db954"), audioFile,
                                  imageFile, QStringLiteral("Night Drive"), QStringLiteral("tok")));
        QVERIFY(result.isSuccess());

        const RecordedRequest &sent = server.requests().first();
        QCOMPARE(sent.method, QByteArray("POST"));
        QCOMPARE(sent.target, QByteArray("/song/upload"));
        QCOMPARE(sent.header("Authorization"), QByteArray("Bearer tok"));
        QVERIFY(sent.header("Content-Type").startsWith("multipart/form-data; boundary="));
        const QList<Part> parts = partsOf(sent);
        QCOMPARE(parts.size(), 5);
        // A quote inside the name would end the parameter early and is sent as %22, while é goes
        // out as its plain UTF-8 bytes.
        QCOMPARE(parts[0].disposition,
                 QByteArray("form-data; name=\"song\"; filename=\"M\xC3\xA9 %22song%22.mp3\""));
        // Both files get the general binary type, whatever their extension says.
        QCOMPARE(parts[0].contentType, QByteArray("application/octet-stream"));
        QCOMPARE(parts[0].body, audio);
        QCOMPARE(parts[1].disposition,
                 QByteArray("form-data; name=\"thumbnail\"; filename=\"cover.png\""));
        QCOMPARE(parts[1].contentType, QByteArray("application/octet-stream"));
        QCOMPARE(parts[1].body, image);
        // The text fields follow the files, in an order that differs from the arguments of
        // uploadSong().
        QCOMPARE(parts[2].disposition, QByteArray("form-data; name=\"artist\""));
        QCOMPARE(parts[2].body, QStringLiteral("Ádám").toUtf8());
        QCOMPARE(parts[3].disposition, QByteArray("form-data; name=\"song_name\""));
        QCOMPARE(parts[3].body, QByteArray("Night Drive"));
        QCOMPARE(parts[4].disposition, QByteArray("form-data; name=\"hex_code\""));
        QCOMPARE(parts[4].body, QByteArray("1db954"));
    }

    void unreadableFileIsAFailureNotACrash() {
        ScriptedHttpServer server;
        server.answerAlways(ScriptedAnswer::json(201, "{}"));
        SongsRepository repository(server.baseUrl());
        // Has a path that cannot be opened and no callback to fall back on.
        PickedFile missing{QStringLiteral("gone.mp3"), QStringLiteral("/nonexistent/gone.mp3"), {}};
        const auto result = blockingWait(repository.uploadSong(
            "Ada", "1db954", missing, bytesFile("a.png", "PNG"), "One", "tok"));
        QVERIFY(result.isFailure());
        QVERIFY2(result.failure().message().contains("gone.mp3"),
                 qPrintable(result.failure().message()));
        // The file is found unreadable before anything is sent, so the server sees no half upload.
        QVERIFY(server.requests().isEmpty());
    }
};

// The moc include that follows is needed because a class with Q_OBJECT is defined in this source
// file and not in a header.
OSTREL_TEST_GUILESS_MAIN(TestSongsRepository)
#include "tst_songs_repository.moc"
