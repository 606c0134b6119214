// Unit tests of the hand-written parsers that take outside input.
#include "cursor.h"
#include "httpparse.h"
#include "multipart.h"

#include <QtTest>

using namespace ostrel;

// Feeds text and bytes straight to the cursor, multipart, request head and query parsers, with no
// server involved. Valid input is checked by round trip or against expected fields, and invalid
// input must be refused as a whole, without a partial result. The incremental multipart reader is
// held against the full parse of the same bodies, so those two have to change together.
class TestParsing : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cursorRoundTrip();
    void cursorRejects_data();
    void cursorRejects();
    void playlistCursorRoundTrip_data();
    void playlistCursorRoundTrip();
    void playlistCursorRejects_data();
    void playlistCursorRejects();
    void multipartParts_data();
    void multipartParts();
    // Qt Test finds a table by the name of its test, so this forwards to the shared one. A row
    // added to multipartParts_data is therefore run by both tests and must suit both.
    void peekFollowsTheParts_data() { multipartParts_data(); }
    void peekFollowsTheParts();
    void multipartRejects_data();
    void multipartRejects();
    void requestHead_data();
    void requestHead();
    void query_data();
    void query();
};

void TestParsing::cursorRoundTrip() {
    const ListCursor cursor{1714557600123, QStringLiteral("0123456789abcdef0123456789abcdef")};
    const QString text = encodeCursor(cursor);
    // decodeCursor returns an optional, so a refused text fails this comparison too.
    QCOMPARE(decodeCursor(text), cursor);
    // Opaque to clients: usable as a query value without escaping.
    for (const QChar c : text)
        QVERIFY2(c.isLetterOrNumber() || c == u'-' || c == u'_', qPrintable(text));
}

void TestParsing::cursorRejects_data() {
    QTest::addColumn<QString>("text");
    const QString id = QStringLiteral("0123456789abcdef0123456789abcdef");
    // Encodes like a real cursor, in URL-safe base64 without padding, so a row built with it is
    // refused for its plain text and not for its encoding.
    auto encoded = [](const QByteArray &plain) {
        return QString::fromLatin1(
            plain.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    const QString valid = encodeCursor({1000, id});
    QTest::newRow("empty") << QString();
    QTest::newRow("not base64") << QStringLiteral("abc$%^");
    // The plain text is in order here; only the padding is wrong.
    QTest::newRow("padding") << encoded("v1.1000." + id.toLatin1()) + QStringLiteral("==");
    QTest::newRow("other version") << encoded("v2.1000." + id.toLatin1());
    QTest::newRow("no id") << encoded("v1.1000.");
    QTest::newRow("short id") << encoded("v1.1000.0123");
    // Ids are lowercase hex. Accepting uppercase would give one song two spellings.
    QTest::newRow("uppercase id") << encoded("v1.1000." + id.toUpper().toLatin1());
    QTest::newRow("sql in id") << encoded("v1.1000.' OR 1=1 --");
    QTest::newRow("negative time") << encoded("v1.-5." + id.toLatin1());
    // 01000 would read as the same number as 1000, so a second spelling of the same cursor must be
    // refused.
    QTest::newRow("leading zero") << encoded("v1.01000." + id.toLatin1());
    // Twenty digits do not fit into a qint64, whose maximum has nineteen; the number must be
    // refused, not wrapped or clamped.
    QTest::newRow("huge time") << encoded("v1.99999999999999999999." + id.toLatin1());
    QTest::newRow("trailing junk") << valid + QStringLiteral("A");
    QTest::newRow("too long") << QString(4000, u'A');
}

void TestParsing::cursorRejects() {
    QFETCH(QString, text);
    QVERIFY(!decodeCursor(text).has_value());
}

void TestParsing::playlistCursorRoundTrip_data() {
    QTest::addColumn<qint64>("version");
    QTest::addColumn<qint64>("sortKey");
    QTest::newRow("first version") << qint64(1) << qint64(65536);
    // Sort keys are signed, unlike the time in the song list cursor, where a minus sign is
    // refused.
    QTest::newRow("negative key") << qint64(7) << qint64(-131072);
    QTest::newRow("zero key") << qint64(3) << qint64(0);
    // The minimum is -9223372036854775808. Its digits without the sign exceed the qint64 maximum
    // by one, so a decoder that reads the digits first and then negates them would fail here.
    QTest::newRow("extremes") << std::numeric_limits<qint64>::max()
                              << std::numeric_limits<qint64>::min();
}

void TestParsing::playlistCursorRoundTrip() {
    QFETCH(qint64, version);
    QFETCH(qint64, sortKey);
    const PlaylistCursor cursor{version, sortKey};
    const QString text = encodePlaylistCursor(cursor);
    QCOMPARE(decodePlaylistCursor(text), cursor);
    for (const QChar c : text)
        QVERIFY2(c.isLetterOrNumber() || c == u'-' || c == u'_', qPrintable(text));
    // The two kinds of cursor are not interchangeable.
    QVERIFY(!decodeCursor(text).has_value());
}

void TestParsing::playlistCursorRejects_data() {
    QTest::addColumn<QString>("text");
    auto encoded = [](const QByteArray &plain) {
        return QString::fromLatin1(
            plain.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    QTest::newRow("empty") << QString();
    // The other direction of the check at the end of playlistCursorRoundTrip: a song list cursor
    // is no playlist cursor.
    QTest::newRow("song list cursor")
        << encodeCursor({1000, QStringLiteral("0123456789abcdef0123456789abcdef")});
    // From here on the rows bend one thing each in a plain text made of "p1", the version and the
    // key, joined by dots.
    QTest::newRow("other form") << encoded("p2.1.65536");
    // Versions start at 1, so zero and negative numbers are refused although they are valid
    // integers.
    QTest::newRow("version zero") << encoded("p1.0.65536");
    QTest::newRow("negative version") << encoded("p1.-1.65536");
    QTest::newRow("no key") << encoded("p1.1.");
    QTest::newRow("no version") << encoded("p1..5");
    // "+5", "-0" and "05" would read as 5, 0 and 5, which already have a plain spelling. Refusing
    // them keeps one text per cursor.
    QTest::newRow("plus sign") << encoded("p1.1.+5");
    QTest::newRow("minus zero") << encoded("p1.1.-0");
    QTest::newRow("leading zero") << encoded("p1.1.05");
    // One more than the qint64 maximum. The same digits with a minus sign are the minimum, which
    // is valid.
    QTest::newRow("key overflows") << encoded("p1.1.9223372036854775808");
    QTest::newRow("third part") << encoded("p1.1.5.5");
    QTest::newRow("padding") << encoded("p1.1.5") + QStringLiteral("=");
}

void TestParsing::playlistCursorRejects() {
    QFETCH(QString, text);
    QVERIFY(!decodePlaylistCursor(text).has_value());
}

void TestParsing::multipartParts_data() {
    QTest::addColumn<QByteArray>("body");
    // names[i] and contents[i] describe the same part, in body order, so both lists need the same
    // length.
    QTest::addColumn<QByteArrayList>("names");
    QTest::addColumn<QByteArrayList>("contents");

    // The line break before a delimiter belongs to the delimiter, so the first content is "Ada"
    // without a trailing CRLF. The second shows that content may be binary.
    QTest::newRow("two parts")
        << QByteArray(
               "--XyZ\r\nContent-Disposition: form-data; name=\"artist\"\r\n\r\nAda\r\n"
               "--XyZ\r\nContent-Disposition: form-data; name=\"song\"; filename=\"a.mp3\"\r\n"
               "Content-Type: audio/mpeg\r\n\r\n\x01\x02\r\n--XyZ--\r\n")
        << QByteArrayList{"artist", "song"} << QByteArrayList{"Ada", "\x01\x02"};
    // Text before the first delimiter and after the closing one is skipped, even when it follows
    // "--XyZ--" with no line break. The name is given without quotes here.
    QTest::newRow("preamble and epilogue")
        << QByteArray(
               "ignored\r\n--XyZ\r\nContent-Disposition: form-data; name=a\r\n\r\nx\r\n--XyZ--junk")
        << QByteArrayList{"a"} << QByteArrayList{"x"};
    // A delimiter needs a line break of its own in front and nothing more of a name behind. The
    // first "--XyZ" directly follows the blank line that ends the headers, and "--XyZz" goes on
    // with another letter, so both are content.
    QTest::newRow("content looking like a boundary")
        << QByteArray("--XyZ\r\nContent-Disposition: form-data; "
                      "name=\"a\"\r\n\r\n--XyZ\r\n--XyZz\r\n\r\n--XyZ--")
        << QByteArrayList{"a"} << QByteArrayList{"--XyZ\r\n--XyZz\r\n"};
    // Inside quotes a backslash protects the next character, so the name is a"b. The content has
    // no bytes at all and still counts as a part.
    QTest::newRow("empty content and quoted escapes")
        << QByteArray("--XyZ\r\nContent-Disposition: form-data; name=\"a\\\"b\"\r\n\r\n\r\n--XyZ--")
        << QByteArrayList{"a\"b"} << QByteArrayList{""};
    QTest::newRow("header names in any case")
        << QByteArray("--XyZ\r\ncontent-disposition: FORM-DATA; "
                      "NAME=\"hex_code\"\r\n\r\n1db954\r\n--XyZ--")
        << QByteArrayList{"hex_code"} << QByteArrayList{"1db954"};
}

void TestParsing::multipartParts() {
    QFETCH(QByteArray, body);
    QFETCH(QByteArrayList, names);
    QFETCH(QByteArrayList, contents);
    const MultipartResult result = parseMultipart(body, "XyZ");
    QVERIFY2(result.ok, qPrintable(result.error));
    // Must come before the loop, which indexes the parts by the expected names; a failed QCOMPARE
    // leaves the function.
    QCOMPARE(qsizetype(result.parts.size()), names.size());
    for (qsizetype i = 0; i < names.size(); ++i) {
        const MultipartPart &part = result.parts[size_t(i)];
        QCOMPARE(part.name, names[i]);
        // A part holds a position in the body, not its bytes, so the content can only be read
        // while the body is still there.
        QCOMPARE(body.sliced(part.offset, part.size), contents[i]);
    }
}

// However the body is cut into chunks, the peek tells the same parts as the whole parse,
// each as soon as its first bytes (and what may follow them) are in.
void TestParsing::peekFollowsTheParts() {
    QFETCH(QByteArray, body);
    QFETCH(QByteArrayList, names);
    QFETCH(QByteArrayList, contents);
    // The peek is asked for up to this many leading bytes of each part.
    constexpr qsizetype kFirst = 4;
    const qsizetype delimiterSize = QByteArray("\r\n--XyZ").size();
    const MultipartResult whole = parseMultipart(body, "XyZ");
    QVERIFY(whole.ok);
    // Single bytes split every delimiter and header at every position, 3 and 8 shift the cuts, and
    // the full size is the case with no cut.
    for (const qsizetype chunk : {qsizetype(1), qsizetype(3), qsizetype(8), body.size()}) {
        MultipartPeek peek("XyZ", kFirst);
        QByteArrayList seenNames, seenStarts;
        for (qsizetype at = 0; at < body.size(); at += chunk) {
            // The count of bytes handed over so far; min trims the last chunk. With 10 bytes and
            // chunks of 8 it is 8, then 10.
            const qsizetype fed = std::min(at + chunk, body.size());
            for (const MultipartPeek::PartStart &part : peek.feed(body.sliced(at, fed - at))) {
                // The number of parts already seen is the index of this one, so it has to be read
                // before the name is appended below.
                const MultipartPart &truth = whole.parts[size_t(seenNames.size())];
                // The bound holds for single bytes only, as a larger chunk may run past it.
                // Content shorter than kFirst is known to be complete only once the delimiter
                // behind it has arrived, so the limit is 4 first bytes, 7 of delimiter and 2 that
                // follow it: a part at offset 60 must be told by byte 73.
                if (chunk == 1)
                    QVERIFY2(fed <= truth.offset + kFirst + delimiterSize + 2,
                             qPrintable(QStringLiteral("%1 told after %2 bytes")
                                            .arg(QString::fromUtf8(part.name))
                                            .arg(fed)));
                seenNames << part.name;
                seenStarts << part.firstBytes;
            }
        }
        // Also guards the loop below: seenStarts grows together with seenNames, so equal names
        // mean that each index exists.
        QCOMPARE(seenNames, names);
        for (qsizetype i = 0; i < contents.size(); ++i)
            QCOMPARE(seenStarts[i], contents[i].first(std::min(kFirst, contents[i].size())));
    }
}

void TestParsing::multipartRejects_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("boundary");
    // A complete part ending in CRLF, so rows can append another delimiter or a closing one. On
    // its own it lacks the closing one.
    const QByteArray part = "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx\r\n";
    QTest::newRow("no boundary at all") << QByteArray("hello") << QByteArray("XyZ");
    QTest::newRow("only look-alikes")
        << QByteArray("--XyZz\r\n\r\nx\r\n--XyZa") << QByteArray("XyZ");
    QTest::newRow("no closing boundary") << part << QByteArray("XyZ");
    // 30 bytes end inside the header line, just after "Content-Disposition: fo".
    QTest::newRow("cut inside a part") << part.first(30) << QByteArray("XyZ");
    QTest::newRow("no disposition")
        << QByteArray("--XyZ\r\nContent-Type: text/plain\r\n\r\nx\r\n--XyZ--") << QByteArray("XyZ");
    QTest::newRow("not form-data")
        << QByteArray("--XyZ\r\nContent-Disposition: attachment; name=a\r\n\r\nx\r\n--XyZ--")
        << QByteArray("XyZ");
    // The first part is good, so this shows that one bad part fails the whole body.
    QTest::newRow("part without headers")
        << part + "--XyZ\r\n\r\nx\r\n--XyZ--" << QByteArray("XyZ");
    QTest::newRow("nameless part")
        << QByteArray("--XyZ\r\nContent-Disposition: form-data\r\n\r\nx\r\n--XyZ--")
        << QByteArray("XyZ");
    // The header block is never ended by a blank line.
    QTest::newRow("endless headers")
        << QByteArray("--XyZ\r\nContent-Disposition: form-data; name=a\r\nX: " +
                      QByteArray(20000, 'a'))
        << QByteArray("XyZ");
    // Each of the 40 parts is valid and the body is closed properly, so only their number can be
    // the reason for refusal.
    QTest::newRow("too many parts") << part.repeated(40) + "--XyZ--" << QByteArray("XyZ");
    QTest::newRow("empty boundary") << part + "--XyZ--" << QByteArray();
    // 71 characters, one more than the multipart standard allows for a boundary.
    QTest::newRow("boundary too long") << part + "--XyZ--" << QByteArray(71, 'b');
}

void TestParsing::multipartRejects() {
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, boundary);
    const MultipartResult result = parseMultipart(body, boundary);
    QVERIFY(!result.ok);
    QVERIFY(!result.error.isEmpty());
    // Parts read before the error must not be handed out, as in the row with a good part but no
    // closing boundary.
    QVERIFY(result.parts.empty());
}

void TestParsing::requestHead_data() {
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("contentLength"); // -1: none

    const auto complete = int(HeadStatus::Complete);
    const auto invalid = int(HeadStatus::Invalid);
    QTest::newRow("simple") << QByteArray("GET /song/list?limit=5 HTTP/1.1\r\nHost: x\r\n\r\n")
                            << complete << QStringLiteral("/song/list") << qint64(-1);
    // Lines may end in LF alone, and the blank line too.
    QTest::newRow("bare LF") << QByteArray("GET /auth HTTP/1.1\nHost: x\n\n") << complete
                             << QStringLiteral("/auth") << qint64(-1);
    QTest::newRow("decoded path") << QByteArray("GET /media/a%20b HTTP/1.1\r\n\r\n") << complete
                                  << QStringLiteral("/media/a b") << qint64(-1);
    // Repeating the same length is harmless because both agree; two different values are refused
    // further down.
    QTest::newRow("same length twice")
        << QByteArray("POST /x HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\n")
        << complete << QStringLiteral("/x") << qint64(5);
    // The last header line is finished but the blank line is not there yet, so this means "wait
    // for more", not an error.
    QTest::newRow("incomplete") << QByteArray("GET /auth HTTP/1.1\r\nHost: x\r\n")
                                << int(HeadStatus::Incomplete) << QString() << qint64(-1);
    // No blank line here either, but the 70,000 bytes are past the limit given by requestHead, so
    // the answer must be TooLarge; Incomplete would have the caller collect data without end.
    QTest::newRow("too large") << QByteArray("GET /x HTTP/1.1\r\nA: " + QByteArray(70000, 'a'))
                               << int(HeadStatus::TooLarge) << QString() << qint64(-1);
    QTest::newRow("conflicting lengths")
        << QByteArray("POST /x HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n")
        << invalid << QString() << qint64(-1);
    // Two ways of stating where the body ends, so neither is accepted.
    QTest::newRow("length and chunked")
        << QByteArray("POST /x HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n")
        << invalid << QString() << qint64(-1);
    QTest::newRow("signed length") << QByteArray("POST /x HTTP/1.1\r\nContent-Length: +5\r\n\r\n")
                                   << invalid << QString() << qint64(-1);
    // The line starting with a space would continue the header above it; such folding is refused
    // rather than joined.
    QTest::newRow("folded header") << QByteArray("GET /x HTTP/1.1\r\nA: b\r\n c\r\n\r\n") << invalid
                                   << QString() << qint64(-1);
    QTest::newRow("space before colon")
        << QByteArray("GET /x HTTP/1.1\r\nHost : x\r\n\r\n") << invalid << QString() << qint64(-1);
    QTest::newRow("http/2") << QByteArray("GET /x HTTP/2.0\r\n\r\n") << invalid << QString()
                            << qint64(-1);
    QTest::newRow("absolute target")
        << QByteArray("GET http://x/ HTTP/1.1\r\n\r\n") << invalid << QString() << qint64(-1);
    // The path is checked after decoding: %00 becomes a NUL byte and, in the next row, %ff a byte
    // that cannot occur in UTF-8.
    QTest::newRow("NUL in path") << QByteArray("GET /a%00b HTTP/1.1\r\n\r\n") << invalid
                                 << QString() << qint64(-1);
    QTest::newRow("bad UTF-8 in path")
        << QByteArray("GET /a%ff HTTP/1.1\r\n\r\n") << invalid << QString() << qint64(-1);
}

void TestParsing::requestHead() {
    QFETCH(QByteArray, raw);
    QFETCH(int, status);
    QFETCH(QString, path);
    QFETCH(qint64, contentLength);
    HttpRequestHead head;
    const HeadParseResult result = parseRequestHead(raw, 32 * 1024, head);
    QCOMPARE(int(result.status), status);
    // In the other rows the path and length are mere fillers, so they are not compared.
    if (result.status == HeadStatus::Complete) {
        QCOMPARE(head.path, path);
        QCOMPARE(head.contentLength.value_or(-1), contentLength);
        // Every complete row ends with its blank line, so consumed must cover the head including
        // that line. It does not count a body, even where Content-Length announces 5 bytes.
        QCOMPARE(result.consumed, raw.size());
    }
}

void TestParsing::query_data() {
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<bool>("valid");
    // One flat list, so the order of the pairs is checked as well as their content.
    QTest::addColumn<QStringList>("pairs"); // name, value, name, value...
    QTest::newRow("plus is a space")
        << QByteArray("limit=20&q=night+drive&favorites=true") << true
        << QStringList{"limit", "20", "q", "night drive", "favorites", "true"};
    // A plus must become a space before the escapes are decoded. The other way round, %2B would
    // first turn into a plus and then into a space, giving "a b".
    QTest::newRow("escaped plus stays") << QByteArray("q=a%2Bb") << true << QStringList{"q", "a+b"};
    QTest::newRow("utf-8") << QByteArray("q=%C3%BCber") << true << QStringList{"q", "über"};
    // A name without "=" gets an empty value, like one with nothing after it, and the empty piece
    // between the two "&" is dropped.
    QTest::newRow("no value") << QByteArray("q&&x=") << true << QStringList{"q", "", "x", ""};
    QTest::newRow("bad escape") << QByteArray("q=%zz") << false << QStringList{};
    QTest::newRow("cut escape") << QByteArray("q=%4") << false << QStringList{};
    // C3 opens a two-byte character and the text ends there; in the "utf-8" row BC completes it to
    // ü.
    QTest::newRow("bad utf-8") << QByteArray("q=%C3") << false << QStringList{};
}

void TestParsing::query() {
    QFETCH(QByteArray, raw);
    QFETCH(bool, valid);
    QFETCH(QStringList, pairs);
    const auto parsed = parseQuery(raw);
    QCOMPARE(parsed.has_value(), valid);
    // Rejected input holds no value, so the optional must not be dereferenced below.
    if (!valid)
        return;
    QStringList flat;
    for (const auto &[name, value] : *parsed)
        flat << name << value;
    QCOMPARE(flat, pairs);
}

QTEST_GUILESS_MAIN(TestParsing)
#include "tst_parsing.moc"
