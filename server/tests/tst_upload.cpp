// Contract of the multipart /song/upload endpoint.
#include "testsupport.h"

#include <QDirIterator>
#include <QImage>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QtTest>

using namespace ostrel::test;

namespace {
// Sends multipart forms to a running server and checks the status, the JSON answer and what ends
// up in the data folder. The form helpers start from one valid form and change a single part, so a
// refusal has a single cause. One server and one account, set up in initTestCase, serve the whole
// run; songs pile up, so tests compare counts with an earlier count or read the newest song. Two
// tests write to a raw socket because they expect the answer while the body is incomplete. The
// last test stops the server, alters its database and restarts it, and cleanup checks the exit
// code.
const QByteArray kBoundary = "----ostrelTestBoundary7MA4YWxkTrZu0gW";

// The artist has spaces around it and the hex code is in capitals on purpose: storesTheSong
// expects them back trimmed and in lower case. The song must stay first, since midiIsRefused_data
// moves index 0 to the end.
QList<FormPart> validParts() {
    return {
        {"song", wavFile(1.0), "tone.wav"}, {"thumbnail", pngFile(16, 16), "cover.png"},
        {"artist", "  The Testers ", {}},   {"song_name", "Sine of the Times", {}},
        {"hex_code", "1DB954", {}},
    };
}

// A name that matches no part leaves the form valid, so a misspelt name shows up as an unexpected
// 201.
QList<FormPart> without(const QByteArray &name) {
    QList<FormPart> parts = validParts();
    parts.removeIf([&](const FormPart &p) { return p.name == name; });
    return parts;
}

// Replaces the data in place, so the order of the parts and their other fields stay as in
// validParts. As in without, an unknown name changes nothing.
QList<FormPart> with(const QByteArray &name, const QByteArray &data,
                     const QByteArray &fileName = {}) {
    QList<FormPart> parts = validParts();
    for (FormPart &p : parts) {
        if (p.name == name) {
            p.data = data;
            // An empty file name means "keep the one from validParts", so this helper cannot send
            // a part with its file name blanked.
            if (!fileName.isEmpty())
                p.fileName = fileName;
        }
    }
    return parts;
}
} // namespace

// QtTest runs initTestCase first, then the slots in the order declared, and cleanupTestCase last.
// A _data slot runs just before its test, so it may already use the account.
class TestUpload : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void storesTheSong();
    void fileNamesNeverBecomePaths_data();
    void fileNamesNeverBecomePaths();
    void badForms_data();
    void badForms();
    void audioWithoutSamplesIsRefused();
    void coverFormats_data();
    void coverFormats();
    void midiIsRefused_data();
    void midiIsRefused();
    void midiIsRefusedFromItsFirstBytes_data();
    void midiIsRefusedFromItsFirstBytes();
    void needsMultipartAndAToken_data();
    void needsMultipartAndAToken();
    void oversizedBodyIsRefusedBeforeReading();
    void measuresLoudness_data();
    void measuresLoudness();
    void databaseFromBeforeLoudnessUpgrades();

private:
    Reply upload(const QList<FormPart> &parts);

    // Small limits keep the fixtures small.
    LocalServer server_{{QStringLiteral("--max-song-size"), QStringLiteral("64K"),
                         QStringLiteral("--max-thumbnail-size"), QStringLiteral("8K")}};
    // Filled by initTestCase; the token stays in use after the server restarts on the same data
    // folder.
    Account account_;
};

// Sends a good token and a boundary that matches the body, so only the parts can be at fault.
// Tests of bad headers call request() themselves.
Reply TestUpload::upload(const QList<FormPart> &parts) {
    return request(server_.port(), "POST", "/song/upload",
                   multipartHeaders(account_.token, kBoundary), multipartBody(parts, kBoundary));
}

void TestUpload::initTestCase() {
    QVERIFY(server_.start());
    // The account is made through the server, so this has to follow a successful start.
    account_ = createAccount(server_.port());
    QVERIFY(!account_.token.isEmpty());
}

void TestUpload::storesTheSong() {
    const Reply reply = upload(validParts());
    QCOMPARE(reply.status, 201);
    // The order is read from the raw body because QJsonObject sorts its keys and would hide a
    // change in it.
    QCOMPARE(keysInOrder(reply.body),
             (QStringList{"id", "song_url", "thumbnail_url", "artist", "song_name", "hex_code",
                          "created_at", "waveform", "is_favorite", "loudness", "peak"}));
    const QJsonObject song = reply.object();
    QCOMPARE(song.value(QLatin1String("artist")).toString(), QStringLiteral("The Testers"));
    QCOMPARE(song.value(QLatin1String("song_name")).toString(),
             QStringLiteral("Sine of the Times"));
    QCOMPARE(song.value(QLatin1String("hex_code")).toString(), QStringLiteral("1db954"));
    // Comparing with a JSON false also fails when the key is absent, which toBool() would let pass
    // as false.
    QCOMPARE(song.value(QLatin1String("is_favorite")), QJsonValue(false));

    // The fixture swells from silence to full level: the peaks rise and end at 1.
    const QJsonArray waveform = song.value(QLatin1String("waveform")).toArray();
    QCOMPARE(waveform.size(), 100);
    QVERIFY(waveform.first().toDouble() < 0.1);
    QCOMPARE(waveform.last().toDouble(), 1.0);

    const Reply audio =
        request(server_.port(), "GET", song.value(QLatin1String("song_url")).toString().toUtf8());
    QCOMPARE(audio.status, 200);
    QCOMPARE(audio.header("content-type"), QByteArray("audio/wav"));
    // The audio must come back byte for byte; this relies on wavFile giving the same bytes for the
    // same length.
    QCOMPARE(audio.body, wavFile(1.0));
    const Reply cover = request(server_.port(), "GET",
                                song.value(QLatin1String("thumbnail_url")).toString().toUtf8());
    QCOMPARE(cover.status, 200);
    // Only the decoded size is compared, so the cover need not be served with the bytes that were
    // sent.
    QCOMPARE(QImage::fromData(cover.body).size(), QSize(16, 16));

    // It is the newest song of the catalogue now.
    const Reply list = request(server_.port(), "GET", "/song/list?limit=1", bearer(account_.token));
    // Comparing whole objects means the list must give the same keys and values as the upload
    // answer, waveform included.
    QCOMPARE(list.object().value(QLatin1String("items")).toArray().first().toObject(), song);
}

// Seen from the media folder, "../../escaped.wav" would land beside the data folder and
// "../ostrel.sqlite" on the database itself. The Windows row holds two backslashes per separator,
// which is how one is written inside a quoted string.
void TestUpload::fileNamesNeverBecomePaths_data() {
    QTest::addColumn<QByteArray>("fileName");
    QTest::newRow("parent folders") << QByteArray("../../escaped.wav");
    QTest::newRow("windows parent folders") << QByteArray("..\\\\..\\\\escaped.wav");
    QTest::newRow("absolute") << QByteArray("/tmp/escaped.wav");
    QTest::newRow("into the database") << QByteArray("../ostrel.sqlite");
    QTest::newRow("percent-encoded") << QByteArray("..%2F..%2Fescaped.wav");
}

void TestUpload::fileNamesNeverBecomePaths() {
    QFETCH(QByteArray, fileName);
    const Reply reply = upload(with("song", wavFile(0.5), fileName));
    // A hostile name is no reason to refuse the song: the upload succeeds and the name is ignored.
    QCOMPARE(reply.status, 201);
    // The stored name is 32 hex digits, and the extension is .wav even for the row sent as
    // ostrel.sqlite, so it cannot come from the client's name. For that row this pattern is the
    // deciding check, as the searches below look for "escaped".
    const QRegularExpression made(QStringLiteral("^/media/[0-9a-f]{32}\\.wav$"));
    QVERIFY(made.match(reply.object().value(QLatin1String("song_url")).toString()).hasMatch());
    QDirIterator stored(server_.dataFolder(), QDir::Files, QDirIterator::Subdirectories);
    while (stored.hasNext())
        QVERIFY2(!stored.next().contains(QStringLiteral("escaped")), qPrintable(stored.filePath()));
    const QDir data(server_.dataFolder());
    // This is where "../../escaped.wav" would end up if it were joined to the media folder; the
    // walk above does not reach outside the data folder.
    QVERIFY(!QFile::exists(data.absoluteFilePath(QStringLiteral("../escaped.wav"))));
    QVERIFY(!QFile::exists(QStringLiteral("/tmp/escaped.wav")));
}

// The detail is compared word for word, so a changed message in the server needs a change here.
// Faulty content gives 422 and a part over its size limit gives 413.
void TestUpload::badForms_data() {
    QTest::addColumn<QList<FormPart>>("parts");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("detail");

    QTest::newRow("no song") << without("song") << 422 << QStringLiteral("song is required.");
    QTest::newRow("no thumbnail") << without("thumbnail") << 422
                                  << QStringLiteral("thumbnail is required.");
    QTest::newRow("no artist") << without("artist") << 422 << QStringLiteral("artist is required.");
    QTest::newRow("no song_name") << without("song_name") << 422
                                  << QStringLiteral("song_name is required.");
    QTest::newRow("no hex_code") << without("hex_code") << 422
                                 << QStringLiteral("hex_code is required.");
    // A part that is present but has no bytes gets its own message, unlike the missing part above.
    QTest::newRow("empty song") << with("song", QByteArray()) << 422
                                << QStringLiteral("song is empty.");
    // Text is trimmed before it is checked, so a space, a tab and a space count as no artist.
    QTest::newRow("blank artist") << with("artist", " \t ") << 422
                                  << QStringLiteral("artist is required.");
    // One character more than the 100 allowed.
    QTest::newRow("long song_name") << with("song_name", QByteArray(101, 'x')) << 422
                                    << QStringLiteral("song_name must be at most 100 characters.");
    // The bytes FF and FE never occur in valid UTF-8.
    QTest::newRow("artist not utf-8")
        << with("artist", "\xff\xfe") << 422 << QStringLiteral("artist must be UTF-8 text.");
    QTest::newRow("hex with number sign")
        << with("hex_code", "#1db954") << 422
        << QStringLiteral("hex_code must be six hexadecimal digits.");
    QTest::newRow("hex too short") << with("hex_code", "1db95") << 422
                                   << QStringLiteral("hex_code must be six hexadecimal digits.");
    QTest::newRow("hex not hex") << with("hex_code", "1db95g") << 422
                                 << QStringLiteral("hex_code must be six hexadecimal digits.");
    QTest::newRow("text as song")
        << with("song", "just some words, not audio at all") << 422
        << QStringLiteral("song is not a supported audio file (MP3, WAV, FLAC, Ogg, M4A or AAC).");
    QTest::newRow("image as song")
        << with("song", pngFile(8, 8)) << 422
        << QStringLiteral("song is not a supported audio file (MP3, WAV, FLAC, Ogg, M4A or AAC).");
    // A playlist is text that names other files, here a local path. It must be turned down as not
    // being audio, before anything could follow the entry.
    QTest::newRow("playlist as song")
        << with("song", "#EXTM3U\n#EXTINF:1,x\n/etc/passwd\n") << 422
        << QStringLiteral("song is not a supported audio file (MP3, WAV, FLAC, Ogg, M4A or AAC).");
    QTest::newRow("text as thumbnail")
        << with("thumbnail", "not an image") << 422
        << QStringLiteral("thumbnail is not a supported image (PNG, JPEG, GIF, BMP or WebP).");
    // The PNG signature takes 8 bytes and the header chunk 25, so 40 bytes keep both whole and
    // stop 7 bytes into the next chunk. A check of the signature or the header alone would accept
    // this.
    QTest::newRow("truncated thumbnail")
        << with("thumbnail", pngFile(16, 16).first(40)) << 422
        << QStringLiteral("thumbnail is not a supported image (PNG, JPEG, GIF, BMP or WebP).");
    // The first song is the valid one; the repeat alone causes the refusal, so neither copy may
    // quietly win.
    QList<FormPart> twice = validParts();
    twice.append({"song", wavFile(0.2), "again.wav"});
    QTest::newRow("song twice") << twice << 422 << QStringLiteral("song was sent more than once.");
    // The message differs from the one for a body too large as a whole, so the song has to pass 64
    // KB without setting off that other check.
    QTest::newRow("song over its limit") << with("song", wavFile(5.0)) << 413
                                         << QStringLiteral("song is larger than the 64 KB limit.");
    // 9000 bytes is above 8 KB (8192). The data is no image either, so the 413 also shows that
    // size is judged before format.
    QTest::newRow("thumbnail over its limit")
        << with("thumbnail", QByteArray(9000, 'x')) << 413
        << QStringLiteral("thumbnail is larger than the 8 KB limit.");
}

void TestUpload::badForms() {
    QFETCH(QList<FormPart>, parts);
    QFETCH(int, status);
    QFETCH(QString, detail);
    // QDir counts "." and ".." as well, so only the difference between two counts means anything.
    const int before = QDir(server_.dataFolder() + QStringLiteral("/media")).count();
    const Reply reply = upload(parts);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.detail(), detail);
    // A refused upload leaves nothing behind.
    QCOMPARE(QDir(server_.dataFolder() + QStringLiteral("/media")).count(), before);
}

void TestUpload::audioWithoutSamplesIsRefused() {
    // A header alone would be stored as a song that plays nothing.
    const Reply reply = upload(with("song", wavFile(0.0)));
    // The container is recognised, so the refusal is about the missing samples and not about an
    // unsupported format.
    QCOMPARE(reply.status, 422);
    QCOMPARE(reply.detail(), QStringLiteral("song has no audio samples."));
}

void TestUpload::coverFormats_data() {
    QTest::addColumn<QByteArray>("cover");
    QTest::addColumn<QSize>("stored"); // empty: refused
    // A default QSize is -1 by -1, for which isEmpty() is true; coverFormats takes that as "expect
    // a refusal".
    const QSize refused;
    QTest::newRow("png") << pngFile(16, 16) << QSize(16, 16);
    // Width and height differ so that swapping them would show.
    QTest::newRow("jpeg") << imageFile("jpeg", 20, 10) << QSize(20, 10);
    // Qt can read GIF but not write it, so this one comes from its own fixture instead of
    // imageFile.
    QTest::newRow("gif") << gifFile() << QSize(1, 1);
    QTest::newRow("bmp") << imageFile("bmp", 12, 6) << QSize(12, 6);
    QTest::newRow("webp") << imageFile("webp", 30, 18) << QSize(30, 18);
    // Qt reads these too, once its image plugins are there; we do not store them.
    QTest::newRow("tiff") << imageFile("tiff", 8, 8) << refused;
    QTest::newRow("ppm") << imageFile("ppm", 8, 8) << refused;
    // The length is given because the header contains zero bytes: without it the array would end
    // after "RIFF" and the 0x20, 5 bytes in.
    QTest::newRow("webp signature, no image")
        << QByteArray("RIFF\x20\x00\x00\x00WEBPVP8 \x14\x00\x00\x00nothing to decode", 36)
        << refused;
    // The signature promises a PNG but a BMP follows. The server must not fall back to another
    // decoder and store it after all.
    QTest::newRow("png signature on a bmp")
        << QByteArray("\x89PNG\r\n\x1a\n") + imageFile("bmp", 4, 4) << refused;
}

void TestUpload::coverFormats() {
    QFETCH(QByteArray, cover);
    QFETCH(QSize, stored);
    // An image that could not be written would be sent as an empty part, and a row that expects a
    // refusal would then no longer test its format.
    QVERIFY2(!cover.isEmpty(),
             "Qt cannot write this format here: is qt6-image-formats-plugins installed?");
    const Reply reply = upload(with("thumbnail", cover));
    if (stored.isEmpty()) {
        QCOMPARE(reply.status, 422);
        QCOMPARE(
            reply.detail(),
            QStringLiteral("thumbnail is not a supported image (PNG, JPEG, GIF, BMP or WebP)."));
        return;
    }
    QCOMPARE(reply.status, 201);
    const Reply served =
        request(server_.port(), "GET",
                reply.object().value(QLatin1String("thumbnail_url")).toString().toUtf8());
    QCOMPARE(served.status, 200);
    QCOMPARE(QImage::fromData(served.body).size(), stored);
}

void TestUpload::midiIsRefused_data() {
    QTest::addColumn<QList<FormPart>>("parts");
    QTest::addColumn<int>("status");
    // MIDI gets 415 and a message of its own, while other files that are not audio get 422 in
    // badForms.
    QTest::newRow("midi named .midi") << with("song", midiFile(), "tune.midi") << 415;
    QTest::newRow("midi named .mp3") << with("song", midiFile(), "tune.mp3") << 415;
    // WAV files open with "RIFF" too, so those four bytes are not enough to tell the two apart.
    QTest::newRow("riff-wrapped midi") << with("song", midiFile(true), "tune.rmi") << 415;
    QList<FormPart> songLast = with("song", midiFile(), "tune.mid");
    // Puts the song behind the other parts, so recognising it cannot depend on its being the first
    // part of the body.
    songLast.move(0, songLast.size() - 1);
    QTest::newRow("midi after the other parts") << songLast << 415;
    // Told by the bytes, not the name.
    QTest::newRow("wav named .midi") << with("song", wavFile(0.5), "tune.midi") << 201;
}

void TestUpload::midiIsRefused() {
    QFETCH(QList<FormPart>, parts);
    QFETCH(int, status);
    const int before = QDir(server_.dataFolder() + QStringLiteral("/media")).count();
    const Reply reply = upload(parts);
    QCOMPARE(reply.status, status);
    // The WAV row was accepted and has added a file, so the checks below do not apply to it.
    if (status != 415)
        return;
    QCOMPARE(reply.detail(), QStringLiteral("song is a MIDI file, which cannot be played; send "
                                            "MP3, WAV, FLAC, Ogg, M4A or AAC."));
    QCOMPARE(QDir(server_.dataFolder() + QStringLiteral("/media")).count(), before);
}

// Both numbers are offsets from the first byte of the song data, and secondWrite is where the
// second write ends, not its length. A first write of 2 sends "MT", half the signature; -20 stops
// before the data, within the part's headers. A secondWrite of 0 means there is none.
void TestUpload::midiIsRefusedFromItsFirstBytes_data() {
    // How much of the song part is sent before the answer is awaited, in one or two writes.
    QTest::addColumn<int>("firstWrite");
    QTest::addColumn<int>("secondWrite");
    QTest::newRow("signature and more at once") << 100 << 0;
    QTest::newRow("signature cut in two") << 2 << 100;
    QTest::newRow("part headers cut in two") << -20 << 100;
}

void TestUpload::midiIsRefusedFromItsFirstBytes() {
    QFETCH(int, firstWrite);
    QFETCH(int, secondWrite);
    // A MIDI song long enough that the body is far from complete when the answer comes.
    QList<FormPart> parts = with("song", midiFile() + QByteArray(40000, '\0'), "long.mid");
    const QByteArray body = multipartBody(parts, kBoundary);
    // Finds the MIDI signature, which is the first byte of the song data and the zero point for
    // the offsets.
    const qsizetype songStart = body.indexOf("MThd");
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server_.port());
    QVERIFY(socket.waitForConnected(5000));
    // Content-Length announces the full body although the rest is never sent, which is why this
    // test writes to the socket itself.
    socket.write("POST /song/upload HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                 account_.token.toUtf8() + "\r\nContent-Type: multipart/form-data; boundary=" +
                 kBoundary + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n");
    socket.write(body.first(songStart + firstWrite));
    if (secondWrite) {
        // The first piece must leave on its own, or both could reach the server together and
        // nothing would be cut. The wait then gives the server time for a premature answer, and
        // its event loop lets the socket notice one.
        QVERIFY(socket.waitForBytesWritten(5000));
        QTest::qWait(100);
        QVERIFY(socket.bytesAvailable() == 0); // nothing to tell yet
        // With 2 and 100 this sends 98 bytes; with -20 and 100 it sends 120. Either way the server
        // then has 100 bytes of the song.
        socket.write(body.sliced(songStart + firstWrite, secondWrite - firstWrite));
    }
    QByteArray received;
    // The answer may arrive in pieces: it is complete once a JSON object follows the blank line
    // and the last byte closes it.
    while (!received.contains("\r\n\r\n{") || !received.endsWith('}')) {
        // A server that waited for the whole body would stay silent, and the test would fail here
        // after 5 seconds.
        QVERIFY2(socket.waitForReadyRead(5000), "no answer before the rest of the body");
        received += socket.readAll();
    }
    QVERIFY2(received.startsWith("HTTP/1.1 415 "), received.constData());
    // The announced body is never completed, so the connection cannot carry another request.
    QVERIFY(received.contains("Connection: close"));
    QVERIFY(received.endsWith("{\"detail\":\"song is a MIDI file, which cannot be played; send "
                              "MP3, WAV, FLAC, Ogg, M4A or AAC.\"}"));
}

// The form is sound in the rows that send it whole, so the fault lies in the headers. The rows
// read account_.token, which is set by the time this runs.
void TestUpload::needsMultipartAndAToken_data() {
    QTest::addColumn<Headers>("headers");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("detail");
    const QByteArray form = multipartBody(validParts(), kBoundary);
    QTest::newRow("no token") << Headers{{"Content-Type",
                                          "multipart/form-data; boundary=" + kBoundary}}
                              << form << 401
                              << QStringLiteral("Not signed in: the request has no bearer token.");
    QTest::newRow("bad token") << multipartHeaders(QStringLiteral("nope"), kBoundary) << form << 401
                               << QStringLiteral("Invalid or expired token.");
    QTest::newRow("json body") << (bearer(account_.token) << std::pair<QByteArray, QByteArray>(
                                       "Content-Type", "application/json"))
                               << QByteArray("{}") << 415
                               << QStringLiteral("The upload must be a multipart/form-data body.");
    QTest::newRow("no boundary") << (bearer(account_.token) << std::pair<QByteArray, QByteArray>(
                                         "Content-Type", "multipart/form-data"))
                                 << form << 415
                                 << QStringLiteral(
                                        "The upload must be a multipart/form-data body.");
    // Half the form stops before the closing boundary, in the middle of a part.
    QTest::newRow("cut short") << multipartHeaders(account_.token, kBoundary)
                               << form.first(form.size() / 2) << 422
                               << QStringLiteral("The multipart body ends inside a part.");
    // The header names a boundary that never appears in the body, so no part can be found.
    QTest::newRow("other boundary") << multipartHeaders(account_.token, "elsewhere") << form << 422
                                    << QStringLiteral("The multipart body has no boundary.");
}

void TestUpload::needsMultipartAndAToken() {
    QFETCH(Headers, headers);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, detail);
    // Calls request() directly because upload() would supply correct headers.
    const Reply reply = request(server_.port(), "POST", "/song/upload", headers, body);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.detail(), detail);
}

void TestUpload::oversizedBodyIsRefusedBeforeReading() {
    // The head announces more than both limits together; the answer comes at once and
    // names the limits, and the client may still be sending.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server_.port());
    QVERIFY(socket.waitForConnected(5000));
    // 50,000,000 bytes are announced but only 200,000 are sent, so the answer must be decided from
    // the head.
    socket.write("POST /song/upload HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                 account_.token.toUtf8() + "\r\nContent-Type: multipart/form-data; boundary=" +
                 kBoundary + "\r\nContent-Length: 50000000\r\n\r\n");
    // These bytes hold no boundary: a server that parsed them would complain about the form, not
    // the size. They also test how the connection is closed, since closing with unread data can
    // reset it and lose the answer.
    socket.write(QByteArray(200000, 'x'));
    QByteArray received;
    while (!received.contains("\r\n\r\n{") || !received.endsWith('}')) {
        QVERIFY(socket.waitForReadyRead(5000));
        received += socket.readAll();
    }
    QVERIFY2(received.startsWith("HTTP/1.1 413 "), received.constData());
    QVERIFY(received.contains("Connection: close"));
    QVERIFY(received.endsWith("{\"detail\":\"The upload is too large: a song may have up to 64 KB "
                              "and a thumbnail up to 8 KB.\"}"));
}

// Worked for amplitude 0.5: 20·log10(0.5) is -6.02, the peak, and 3.01 less is -9.03, the
// loudness. The last row, at 0.0001, comes to about -83 LUFS, below the gate, and its peak is
// expected to be null as well.
void TestUpload::measuresLoudness_data() {
    QTest::addColumn<QByteArray>("song");
    QTest::addColumn<QJsonValue>("loudness"); // LUFS, or null
    QTest::addColumn<QJsonValue>("peak");     // dBFS, or null
    // A steady mono tone at amplitude A: 20·log10(A) − 3.01 LUFS, peak 20·log10(A) dBFS.
    QTest::newRow("half scale") << steadyToneWav(3.0, 0.5) << QJsonValue(-9.03)
                                << QJsonValue(-6.02);
    QTest::newRow("a tenth") << steadyToneWav(3.0, 0.1) << QJsonValue(-23.01) << QJsonValue(-20.0);
    // At this rate 3 seconds would be 132,300 samples, over the 64 KB song limit even at one byte
    // each. 0.7 seconds fits and is still longer than the 400 ms block over which loudness is
    // measured.
    QTest::newRow("a hundredth, at 44.1 kHz")
        << steadyToneWav(0.7, 0.01, 44100) << QJsonValue(-43.01) << QJsonValue(-40.0);
    // Below the absolute gate (−70 LUFS) nothing counts: no loudness to normalise to.
    QTest::newRow("near silence") << steadyToneWav(3.0, 0.0001) << QJsonValue() << QJsonValue();
}

void TestUpload::measuresLoudness() {
    QFETCH(QByteArray, song);
    QFETCH(QJsonValue, loudness);
    QFETCH(QJsonValue, peak);
    const Reply reply = upload(with("song", song));
    QCOMPARE(reply.status, 201);
    const QJsonObject stored = reply.object();
    const auto near = [](const QJsonValue &measured, const QJsonValue &expected, double within) {
        if (expected.isNull())
            return measured.isNull();
        return measured.isDouble() && std::abs(measured.toDouble() - expected.toDouble()) <= within;
    };
    // Loudness may be off by 0.2, so -9.1 passes for -9.03; the peak below is held to 0.05.
    QVERIFY2(near(stored.value(QLatin1String("loudness")), loudness, 0.2),
             qPrintable(QString::number(stored.value(QLatin1String("loudness")).toDouble())));
    QVERIFY2(near(stored.value(QLatin1String("peak")), peak, 0.05),
             qPrintable(QString::number(stored.value(QLatin1String("peak")).toDouble())));
    // The list tells the same.
    const Reply listed =
        request(server_.port(), "GET", "/song/list?limit=1", bearer(account_.token));
    const QJsonObject first =
        listed.object().value(QLatin1String("items")).toArray().first().toObject();
    // Makes sure the listed song is this upload before its values are compared.
    QCOMPARE(first.value(QLatin1String("id")), stored.value(QLatin1String("id")));
    QCOMPARE(first.value(QLatin1String("loudness")), stored.value(QLatin1String("loudness")));
    QCOMPARE(first.value(QLatin1String("peak")), stored.value(QLatin1String("peak")));
}

void TestUpload::databaseFromBeforeLoudnessUpgrades() {
    // Leaves at least one measured song in the database, even when this test is run alone.
    QVERIFY(upload(with("song", steadyToneWav(2.0, 0.3))).status == 201);
    // A database made before songs had a loudness: the columns are simply not there.
    QCOMPARE(server_.stop(), 0);
    {
        // The inner scope destroys the connection object and the query before removeDatabase,
        // which would otherwise warn that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("v"));
        db.setDatabaseName(server_.dataFolder() + QStringLiteral("/ostrel.sqlite"));
        QVERIFY(db.open());
        QSqlQuery q(db);
        for (const char *sql :
             {"ALTER TABLE songs DROP COLUMN loudness", "ALTER TABLE songs DROP COLUMN peak"})
            QVERIFY2(q.exec(QString::fromLatin1(sql)), sql);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("v"));
    // Starting on the altered file has to bring the missing columns back, since the requests below
    // read and write them.
    QVERIFY(server_.restart());

    // The songs stored before read as not measured, and new ones are measured again.
    const auto listed = [this] {
        return request(server_.port(), "GET", "/song/list?limit=100", bearer(account_.token))
            .object()
            .value(QLatin1String("items"))
            .toArray();
    };
    const QJsonArray before = listed();
    // With an empty list the loop below would check nothing and still pass.
    QVERIFY(!before.isEmpty());
    for (const QJsonValue &song : before) {
        // The value must be an explicit null: a key left out of the answer reads as undefined and
        // fails.
        QCOMPARE(song[QLatin1String("loudness")], QJsonValue(QJsonValue::Null));
        QCOMPARE(song[QLatin1String("peak")], QJsonValue(QJsonValue::Null));
    }
    const Reply added = upload(with("song", steadyToneWav(2.0, 0.3)));
    QCOMPARE(added.status, 201);
    QVERIFY(added.object().value(QLatin1String("loudness")).isDouble());
    // The old songs are still listed beside the new one, so the upgrade kept the rows.
    QCOMPARE(listed().size(), before.size() + 1);
}

// This stops the process started by the last test; the one before it was checked when that test
// stopped it.
void TestUpload::cleanupTestCase() {
    // A clean exit on SIGTERM; a sanitizer report or a crash in the server fails here.
    QCOMPARE(server_.stop(), 0);
}

// The sockets and qWait need an event loop but no display, and QImage works without a GUI
// application.
QTEST_GUILESS_MAIN(TestUpload)
#include "tst_upload.moc"
