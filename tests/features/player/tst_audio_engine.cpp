#include "core/background_audio/mpv_audio_engine.h"
#include "core/state/blocking_wait.h"
#include "player_test_support.h"
#include "support/local_server.h"
#include "support/scripted_http_server.h"
#include "support/test_suite.h"
#include "testkit/fixtures.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <cmath>

#include <QCoro/QCoroNetworkReply>

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;

namespace {

QByteArray download(const QString &url) {
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(QNetworkRequest{QUrl(url)});
    blockingWait([](QNetworkReply *reply) -> QCoro::Task<> { co_await reply; }(reply));
    const QByteArray body = reply->readAll();
    delete reply;
    return body;
}

// Serves one body over HTTPS with a self-signed certificate, and counts the
// requests that got through the handshake.
class SelfSignedServer : public QObject {
public:
    bool start(const QByteArray &body) {
        if (!m_dir.isValid())
            return false;
        const QString key = m_dir.filePath("key.pem");
        const QString cert = m_dir.filePath("cert.pem");
        QProcess openssl;
        openssl.setStandardOutputFile(QProcess::nullDevice());
        openssl.setStandardErrorFile(QProcess::nullDevice());
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                                  "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                                  "subjectAltName=IP:127.0.0.1"});
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
            return false;
        QFile keyFile(key);
        QFile certFile(cert);
        if (!keyFile.open(QIODevice::ReadOnly) || !certFile.open(QIODevice::ReadOnly))
            return false;
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
        config.setLocalCertificate(QSslCertificate(certFile.readAll()));
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server.setSslConfiguration(config);
        connect(&m_server, &QSslServer::startedEncryptionHandshake, this, [this] { ++handshakes; });
        connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this, body] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, body] {
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    ++requests;
                    socket->write(
                        "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: " +
                        QByteArray::number(body.size()) + "\r\n\r\n" + body);
                });
            }
        });
        return m_server.listen(QHostAddress::LocalHost);
    }
    QString url() const {
        return QStringLiteral("https://127.0.0.1:%1/song.mp3").arg(m_server.serverPort());
    }
    int handshakes = 0;
    int requests = 0;

private:
    QTemporaryDir m_dir;
    QSslServer m_server;
};

} // namespace

class TestAudioEngine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init() { m_engine = std::make_unique<MpvAudioEngine>(); }
    void cleanup() { m_engine.reset(); }

    void loadReadyPlayPlaying();
    void seekWhileStreaming();
    void pausedPublishesNothing();
    void steadyPlaybackPublishesOncePerPeriod();
    void aTargetStandsUntilPlaybackPassesIt_data();
    void aTargetStandsUntilPlaybackPassesIt();
    void volumeAndSpeedReadBack();
    void endOfSongKeepsThePlayingFlag();
    void secondLoadInterruptsTheFirst();
    void unplayableSources_data();
    void unplayableSources();
    void untrustedCertificateFails();
    void serverStoppedMidSong_data();
    void serverStoppedMidSong();
    void seekEndsWithTheSource_data();
    void seekEndsWithTheSource();
    void followsNoPlaylistElsewhere_data();
    void followsNoPlaylistElsewhere();
    void followsNoRedirectElsewhere_data();
    void followsNoRedirectElsewhere();
    void playsOnIntoTheUpcomingSource_data();
    void playsOnIntoTheUpcomingSource();
    void queuedEntryFollowsTheUpcomingSource();
    void normalizationGain_data();
    void normalizationGain();
    void gainFollowsEachSource_data();
    void gainFollowsEachSource();

private:
    void loadAndWait(const QString &url, std::optional<MediaDuration> start = std::nullopt) {
        blockingWait(m_engine->load(url, start, MediaDescription{"id", "Title", "Artist", {}}));
    }

    // A four-minute song in a local file: its position period is the longest, 200 ms.
    QString longSong() {
        if (m_longSong.isEmpty()) {
            QFile file(m_files.filePath(QStringLiteral("long.wav")));
            if (file.open(QIODevice::WriteOnly) && file.write(testkit::wavFile(240)) > 0)
                m_longSong = QUrl::fromLocalFile(file.fileName()).toString();
        }
        return m_longSong;
    }

    QTemporaryDir m_files;
    QString m_longSong;
    LocalServer m_server{
        LocalServer::Options{true, 4, {QStringLiteral("--demo-max-seconds"), QStringLiteral("3")}}};
    QList<SongModel> m_songs;
    std::unique_ptr<MpvAudioEngine> m_engine;
};

void TestAudioEngine::initTestCase() {
    QVERIFY(m_server.start());
    m_songs = demoSongs(m_server, 4);
    QCOMPARE(m_songs.size(), 4);
}

void TestAudioEngine::loadReadyPlayPlaying() {
    QList<EngineState> states;
    auto subscription = m_engine->subscribeState([&](const EngineState &s) { states << s; });
    QCOMPARE(states, QList<EngineState>{EngineState(false, ProcessingPhase::idle)});

    loadAndWait(m_songs[0].songUrl());
    QCOMPARE(m_engine->state(), EngineState(false, ProcessingPhase::ready));
    QVERIFY(m_engine->duration());
    QVERIFY(*m_engine->duration() > 1s && *m_engine->duration() <= 3100ms);
    QCOMPARE(m_engine->position(), 0us);
    QVERIFY(states.contains(EngineState(false, ProcessingPhase::loading)));

    m_engine->play();
    // The flag is published at once, before any audio can flow.
    QCOMPARE(states.last(), EngineState(true, ProcessingPhase::ready));
    QCOMPARE(m_engine->position(), 0us);
    QTRY_VERIFY_WITH_TIMEOUT(m_engine->position() > 300ms, 20000);
    QVERIFY(m_engine->playing());
    for (qsizetype i = 1; i < states.size(); ++i)
        QVERIFY(!(states[i] == states[i - 1]));
}

void TestAudioEngine::seekWhileStreaming() {
    loadAndWait(m_songs[1].songUrl());
    m_engine->play();
    QTRY_VERIFY_WITH_TIMEOUT(m_engine->position() > 100ms, 20000);
    blockingWait(m_engine->seek(1500ms));
    QVERIFY(m_engine->position() >= 1500ms);
    QVERIFY(m_engine->playing());
    QTRY_VERIFY_WITH_TIMEOUT(m_engine->position() > 1700ms, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->processingState(), ProcessingPhase::ready, 20000);

    // Paused, a seek moves without starting the output.
    blockingWait(m_engine->pause());
    blockingWait(m_engine->seek(500ms));
    QVERIFY(!m_engine->playing());
    QTest::qWait(300);
    QVERIFY(m_engine->position() < 700ms);
}

// Paused, the engine wakes no view: nothing is published while nothing moves.
void TestAudioEngine::pausedPublishesNothing() {
    loadAndWait(m_songs[3].songUrl());
    m_engine->play();
    QTRY_VERIFY_WITH_TIMEOUT(m_engine->position() > 300ms, 20000);
    blockingWait(m_engine->pause());
    QTest::qWait(200); // the answers mpv still had on their way
    const MediaDuration stopped = m_engine->position();
    QVERIFY(stopped > 300ms);

    QList<MediaDuration> positions;
    auto subscription =
        m_engine->subscribePosition([&](const MediaDuration &p) { positions << p; });
    QTest::qWait(1000);
    QCOMPARE(positions, QList<MediaDuration>{stopped});
}

// mpv reports a new position with every chunk it plays, several times a period; views get
// at most one position a period, each a period of playback after the one before.
void TestAudioEngine::steadyPlaybackPublishesOncePerPeriod() {
    loadAndWait(longSong());
    QCOMPARE(AudioEngine::positionPeriod(m_engine->duration()), 200ms);
    m_engine->play();
    QTRY_VERIFY_WITH_TIMEOUT(m_engine->position() > 300ms, 20000);

    QList<MediaDuration> positions;
    auto subscription =
        m_engine->subscribePosition([&](const MediaDuration &p) { positions << p; });
    QTest::qWait(2000);
    QVERIFY2(positions.size() >= 4, qPrintable(QString::number(positions.size())));
    QList<MediaDuration> steps;
    for (qsizetype i = 1; i < positions.size(); ++i) {
        QVERIFY(positions[i] > positions[i - 1]);
        steps << positions[i] - positions[i - 1];
    }
    std::sort(steps.begin(), steps.end());
    const MediaDuration median = steps[steps.size() / 2];
    QVERIFY2(median >= 150ms, qPrintable(QStringLiteral("median step %1 us, %2 positions")
                                             .arg(median.count())
                                             .arg(positions.size())));
}

void TestAudioEngine::aTargetStandsUntilPlaybackPassesIt_data() {
    QTest::addColumn<bool>("playing");
    QTest::addColumn<bool>("byLoad");
    QTest::newRow("a seek, playing") << true << false;
    QTest::newRow("a seek, paused") << false << false;
    QTest::newRow("a load with a start, playing") << true << true;
    QTest::newRow("a load with a start, paused") << false << true;
}

// From a seek, or a load that starts part-way, views see the target, then only positions
// from there on: nothing from before it, whether mpv reported it before or after the move
// was asked for, and nothing from where mpv first lands if that is a little short of it.
void TestAudioEngine::aTargetStandsUntilPlaybackPassesIt() {
    QFETCH(bool, playing);
    QFETCH(bool, byLoad);
    loadAndWait(longSong(), 60s);
    m_engine->play();
    QTRY_VERIFY_WITH_TIMEOUT(m_engine->position() > 60300ms, 20000);
    if (!playing)
        blockingWait(m_engine->pause());

    QList<MediaDuration> positions;
    auto subscription =
        m_engine->subscribePosition([&](const MediaDuration &p) { positions << p; });
    positions.clear(); // the position from before the move, replayed to the newcomer
    if (byLoad)
        loadAndWait(longSong(), 150s);
    else
        blockingWait(m_engine->seek(150s));
    QVERIFY(!positions.isEmpty());
    QCOMPARE(positions.first(), MediaDuration(150s));
    QTest::qWait(1000);
    QStringList seen;
    for (const MediaDuration &p : positions)
        seen << QString::number(p.count());
    for (qsizetype i = 1; i < positions.size(); ++i)
        QVERIFY2(positions[i] >= positions[i - 1], qPrintable(seen.join(u' ')));
    if (playing) {
        QVERIFY(positions.last() > 150s);
        QVERIFY(positions.last() < 155s);
    } else {
        QVERIFY(positions.last() < 150100ms);
        QVERIFY(!m_engine->playing());
    }
}

void TestAudioEngine::volumeAndSpeedReadBack() {
    QList<double> volumes;
    auto subscription = m_engine->subscribeVolume([&](double v) { volumes << v; });
    blockingWait(m_engine->setVolume(0.3));
    blockingWait(m_engine->setVolume(0.3));
    QCOMPARE(m_engine->volume(), 0.3);
    QCOMPARE(volumes, (QList<double>{1.0, 0.3, 0.3}));
    QCOMPARE(MpvAudioEngine::mpvVolumeFor(0.3), 30.0);
    m_engine->setSpeed(1.25);

    // mpv starts with the first load: what was set before reaches it then.
    loadAndWait(m_songs[2].songUrl());
    QCOMPARE(m_engine->numberInMpv("volume"), std::optional<double>(30.0));
    QCOMPARE(m_engine->numberInMpv("speed"), std::optional<double>(1.25));
    m_engine->setSpeed(1.5);
    QCOMPARE(m_engine->speed(), 1.5);
    QTRY_COMPARE(m_engine->numberInMpv("speed"), std::optional<double>(1.5));
    m_engine->play();
    QTRY_VERIFY_WITH_TIMEOUT(m_engine->position() > 200ms, 20000);
    QCOMPARE(m_engine->volume(), 0.3);
}

void TestAudioEngine::endOfSongKeepsThePlayingFlag() {
    loadAndWait(m_songs[0].songUrl(), 2s);
    QVERIFY(m_engine->position() >= 1900ms);
    m_engine->play();
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->processingState(), ProcessingPhase::completed, 20000);
    QVERIFY(m_engine->playing());
    QVERIFY(m_engine->position() > 2500ms);
}

void TestAudioEngine::secondLoadInterruptsTheFirst() {
    QList<EngineError> errors;
    auto subscription = m_engine->subscribeErrors([&](const EngineError &e) { errors << e; });
    auto first = startTask(
        m_engine->load(m_songs[0].songUrl(), std::nullopt, MediaDescription{"a", "A", {}, {}}));
    auto second = startTask(
        m_engine->load(m_songs[1].songUrl(), std::nullopt, MediaDescription{"b", "B", {}, {}}));
    QTRY_VERIFY_WITH_TIMEOUT(first->done && second->done, 20000);
    QVERIFY(first->error);
    QVERIFY_THROWS_EXCEPTION(LoadInterrupted, std::rethrow_exception(first->error));
    QVERIFY(!second->error);
    QVERIFY(errors.isEmpty());
    QCOMPARE(m_engine->processingState(), ProcessingPhase::ready);
    QCOMPARE(m_engine->media()->id, QStringLiteral("b"));
}

void TestAudioEngine::unplayableSources_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("missing file") << "/media/no-such-song.mp3";
    QTest::newRow("not audio (an image)") << "thumbnail";
    QTest::newRow("not audio (JSON)") << "/song/list";
    // What a song whose address was refused holds.
    QTest::newRow("no address") << "none";
}

void TestAudioEngine::unplayableSources() {
    QFETCH(QString, path);
    const QString url = path == "thumbnail" ? m_songs[0].thumbnailUrl()
                        : path == "none"    ? QString()
                                            : m_server.baseUrl() + path;
    QList<EngineError> errors;
    auto subscription = m_engine->subscribeErrors([&](const EngineError &e) { errors << e; });
    m_engine->play();
    auto loading = startTask(m_engine->load(url, std::nullopt, MediaDescription{}));
    QTRY_VERIFY_WITH_TIMEOUT(loading->done, 30000);
    QVERIFY(loading->error);
    QVERIFY_THROWS_EXCEPTION(EngineFailure, std::rethrow_exception(loading->error));
    QCOMPARE(errors.size(), 1);
    QVERIFY(errors.first().code < 0);
    QCOMPARE(m_engine->processingState(), ProcessingPhase::idle);
    QVERIFY(m_engine->playing());
}

void TestAudioEngine::untrustedCertificateFails() {
    SelfSignedServer server;
    QVERIFY(server.start(download(m_songs[0].songUrl())));
    auto loading = startTask(m_engine->load(server.url(), std::nullopt, MediaDescription{}));
    m_engine->play();
    QTRY_VERIFY_WITH_TIMEOUT(loading->done, 30000);
    QVERIFY(loading->error);
    QVERIFY_THROWS_EXCEPTION(EngineFailure, std::rethrow_exception(loading->error));
    QVERIFY(server.handshakes > 0);
    QCOMPARE(server.requests, 0);
    QCOMPARE(m_engine->processingState(), ProcessingPhase::idle);
    QTest::qWait(200);
    QCOMPARE(m_engine->position(), 0us);
}

// A playlist served as a song names songs on other hosts: the engine plays the address it
// was given or nothing, and never asks another host.
void TestAudioEngine::followsNoPlaylistElsewhere_data() {
    QTest::addColumn<QByteArray>("playlist"); // "%1": the other host's song URL
    QTest::addColumn<QByteArray>("contentType");
    QTest::newRow("M3U") << QByteArray("#EXTM3U\n#EXTINF:3,Elsewhere\n%1\n")
                         << QByteArray("audio/x-mpegurl");
    QTest::newRow("M3U as MP3") << QByteArray("#EXTM3U\n%1\n") << QByteArray("audio/mpeg");
    QTest::newRow("plain list of URLs") << QByteArray("%1\n") << QByteArray("audio/mpeg");
    QTest::newRow("PLS") << QByteArray("[playlist]\nFile1=%1\nNumberOfEntries=1\n")
                         << QByteArray("audio/x-scpls");
}

void TestAudioEngine::followsNoPlaylistElsewhere() {
    QFETCH(QByteArray, playlist);
    QFETCH(QByteArray, contentType);
    ScriptedHttpServer elsewhere;
    elsewhere.answerAlways(
        ScriptedAnswer::respond(200, download(m_songs[0].songUrl()), "audio/mpeg"));
    ScriptedHttpServer server;
    const QByteArray target = (elsewhere.baseUrl() + QStringLiteral("/song.mp3")).toUtf8();
    server.answerAlways(
        ScriptedAnswer::respond(200, QByteArray(playlist).replace("%1", target), contentType));

    m_engine->play();
    auto loading = startTask(m_engine->load(server.baseUrl() + QStringLiteral("/media/a.mp3"),
                                            std::nullopt, MediaDescription{}));
    QTRY_VERIFY_WITH_TIMEOUT(loading->done, 30000);
    QVERIFY(loading->error);
    QVERIFY_THROWS_EXCEPTION(EngineFailure, std::rethrow_exception(loading->error));
    QVERIFY(!server.requests().isEmpty());
    QCOMPARE(elsewhere.requests().size(), 0);
}

// A server that sends the song's request on to another host: the engine fails the load
// as for any source it cannot open, and the other host hears nothing.
void TestAudioEngine::followsNoRedirectElsewhere_data() {
    QTest::addColumn<int>("status");
    for (int status : {301, 302, 303, 307, 308})
        QTest::addRow("%d", status) << status;
}

void TestAudioEngine::followsNoRedirectElsewhere() {
    QFETCH(int, status);
    ScriptedHttpServer elsewhere;
    elsewhere.answerAlways(
        ScriptedAnswer::respond(200, download(m_songs[0].songUrl()), "audio/mpeg"));
    ScriptedHttpServer server;
    server.answerAlways(ScriptedAnswer::redirect(
        status, (elsewhere.baseUrl() + QStringLiteral("/song.mp3")).toUtf8()));

    QList<EngineError> errors;
    auto subscription = m_engine->subscribeErrors([&](const EngineError &e) { errors << e; });
    m_engine->play();
    auto loading = startTask(m_engine->load(server.baseUrl() + QStringLiteral("/media/a.mp3"),
                                            std::nullopt, MediaDescription{}));
    QTRY_VERIFY_WITH_TIMEOUT(loading->done, 30000);
    QVERIFY(loading->error);
    QVERIFY_THROWS_EXCEPTION(EngineFailure, std::rethrow_exception(loading->error));
    QCOMPARE(errors.size(), 1);
    QVERIFY(!server.requests().isEmpty());
    QCOMPARE(elsewhere.requests().size(), 0);
    QCOMPARE(m_engine->processingState(), ProcessingPhase::idle);
}

void TestAudioEngine::serverStoppedMidSong_data() {
    QTest::addColumn<bool>("upcoming");
    QTest::newRow("nothing follows") << false;
    QTest::newRow("a song follows") << true;
}

void TestAudioEngine::serverStoppedMidSong() {
    QFETCH(bool, upcoming);
    // A 30 s song whose server goes away after sending a fifth of it.
    QTcpServer server;
    const QByteArray song = testkit::wavFile(30);
    connect(&server, &QTcpServer::pendingConnectionAvailable, &server, [&] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, socket, [&server, socket, song] {
                if (!socket->readAll().contains("\r\n\r\n"))
                    return;
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\nContent-Length: " +
                              QByteArray::number(song.size()) + "\r\n\r\n" +
                              song.left(song.size() / 5));
                socket->flush();
                socket->disconnectFromHost();
                server.close();
            });
        }
    });
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QList<EngineError> errors;
    auto subscription = m_engine->subscribeErrors([&](const EngineError &e) { errors << e; });
    const QString url = QStringLiteral("http://127.0.0.1:%1/song.wav").arg(server.serverPort());
    loadAndWait(url);
    QVERIFY(m_engine->duration() > 25s);
    if (upcoming) {
        m_engine->setUpcoming(UpcomingSource{url, m_songs[1].songUrl()});
        QTRY_COMPARE_WITH_TIMEOUT(m_engine->nextInMpvPlaylist(),
                                  std::optional<QString>(m_songs[1].songUrl()), 10000);
    }
    m_engine->setSpeed(4.0);
    m_engine->play();
    QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), 60000);
    QCOMPARE(errors.size(), 1);
    QVERIFY(m_engine->position() < 10s);
    QVERIFY(m_engine->processingState() != ProcessingPhase::completed);
    QVERIFY(m_engine->playing());
    // A break is no end: mpv does not play on into the next song.
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->nextInMpvPlaylist(), std::nullopt, 10000);
    QTest::qWait(300);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(m_engine->processingState(), ProcessingPhase::idle);
    QCOMPARE(m_engine->joinedSources(), 0);
}

void TestAudioEngine::seekEndsWithTheSource_data() {
    // What happens while a seek waits for data that never comes. (A request left
    // unanswered holds mpv's stop and load themselves until its network timeout, so the
    // stop and load cases run against a server that is gone as well.)
    QTest::addColumn<QString>("meanwhile");
    QTest::newRow("the server is gone") << "gone";
    QTest::newRow("the server is gone, and the engine stops") << "stop";
    QTest::newRow("the server is gone, and another song is loaded") << "load";
}

// A 30 s song of which the server sends the first fifth; a seek far past it needs a new
// request, which the server either refuses (it is gone) or leaves unanswered.
void TestAudioEngine::seekEndsWithTheSource() {
    QFETCH(QString, meanwhile);
    QTcpServer server;
    const QByteArray song = testkit::wavFile(30);
    bool first = true;
    QList<QTcpSocket *> held;
    connect(&server, &QTcpServer::pendingConnectionAvailable, &server, [&] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
                if (!socket->readAll().contains("\r\n\r\n"))
                    return;
                if (!first) {
                    held << socket; // never answered
                    return;
                }
                first = false;
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\nAccept-Ranges: "
                              "bytes\r\nContent-Length: " +
                              QByteArray::number(song.size()) + "\r\n\r\n" +
                              song.left(song.size() / 5));
                socket->flush();
                socket->disconnectFromHost();
                server.close();
            });
        }
    });
    QVERIFY(server.listen(QHostAddress::LocalHost));
    loadAndWait(QStringLiteral("http://127.0.0.1:%1/song.wav").arg(server.serverPort()));

    bool done = false;
    auto seeking = [](MpvAudioEngine &engine, bool &done) -> QCoro::Task<> {
        try {
            co_await engine.seek(25s);
        } catch (const EngineFailure &) {
        }
        done = true;
    }(*m_engine, done);
    if (meanwhile == "stop") {
        blockingWait(m_engine->stop());
    } else if (meanwhile == "load") {
        auto loading = m_engine->load(m_songs[0].songUrl(), std::nullopt,
                                      MediaDescription{"other", "Other", "Artist", {}});
        QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
        blockingWait(std::move(loading));
    }
    QTRY_VERIFY_WITH_TIMEOUT(done, 60000);
}

// The song after the current one waits in mpv's playlist before the end, and mpv plays on
// into it; the listener still sees the end, and its answer decides what plays: the load of
// that song, or a seek of a song that follows itself, takes up what already plays; any other
// answer replaces it.
void TestAudioEngine::playsOnIntoTheUpcomingSource_data() {
    QTest::addColumn<int>("next");       // the song queued after the first one
    QTest::addColumn<QString>("answer"); // what the listener does at the end
    QTest::addColumn<int>("playing");    // the song playing afterwards
    QTest::addColumn<int>("joined");
    QTest::newRow("the next song is loaded") << 1 << "load 1" << 1 << 1;
    QTest::newRow("the song follows itself, and is sought to zero") << 0 << "seek" << 0 << 1;
    QTest::newRow("another song is loaded") << 1 << "load 2" << 2 << 0;
    QTest::newRow("Play rewinds the song that ended") << 1 << "seek" << 0 << 0;
}

void TestAudioEngine::playsOnIntoTheUpcomingSource() {
    QFETCH(int, next);
    QFETCH(QString, answer);
    QFETCH(int, playing);
    QFETCH(int, joined);
    const auto media = [](int index) {
        return MediaDescription{QString::number(index), QStringLiteral("Song"), {}, {}};
    };
    // Started late in the song: the one after it still starts at its start.
    blockingWait(m_engine->load(m_songs[0].songUrl(), 1500ms, media(0)));
    m_engine->setUpcoming(UpcomingSource{m_songs[0].songUrl(), m_songs[next].songUrl()});
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->nextInMpvPlaylist(),
                              std::optional<QString>(m_songs[next].songUrl()), 10000);
    QList<EngineState> states;
    auto subscription = m_engine->subscribeState([&](const EngineState &s) { states << s; });
    m_engine->play();
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->processingState(), ProcessingPhase::completed, 20000);
    QVERIFY(m_engine->playing());
    QCOMPARE(m_engine->media()->id, QStringLiteral("0"));

    if (answer == "seek") {
        blockingWait(m_engine->seek(0us));
    } else {
        const int index = answer.section(u' ', 1).toInt();
        blockingWait(m_engine->load(m_songs[index].songUrl(), std::nullopt, media(index)));
    }
    QCOMPARE(m_engine->joinedSources(), joined);
    QCOMPARE(m_engine->media()->id, QString::number(playing));
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->state(), EngineState(true, ProcessingPhase::ready), 10000);
    QVERIFY2(m_engine->position() < 1200ms,
             qPrintable(QString::number(m_engine->position().count())));
    QTRY_VERIFY_WITH_TIMEOUT(m_engine->position() > 300ms, 10000);
    QVERIFY(m_engine->duration() && *m_engine->duration() > 2s);
    // What the listener saw: the end once, then the answer as a load or a seek shows it.
    const qsizetype end = states.indexOf(EngineState(true, ProcessingPhase::completed));
    QVERIFY(end > 0);
    QCOMPARE(states.count(EngineState(true, ProcessingPhase::completed)), 1);
    QCOMPARE(states[end - 1], EngineState(true, ProcessingPhase::ready));
    for (qsizetype i = end + 1; i < states.size(); ++i)
        QVERIFY2(states[i].playing && states[i].processing != ProcessingPhase::idle,
                 qPrintable(states[i].processingName()));
    QCOMPARE(states.last(), EngineState(true, ProcessingPhase::ready));
}

// Whatever changes, mpv's playlist holds after the playing entry the upcoming source of
// that very source, or nothing.
void TestAudioEngine::queuedEntryFollowsTheUpcomingSource() {
    const QString a = m_songs[0].songUrl();
    const QString b = m_songs[1].songUrl();
    const QString c = m_songs[2].songUrl();
    const auto queued = [&](const std::optional<QString> &expected) {
        QTRY_COMPARE_WITH_TIMEOUT(m_engine->nextInMpvPlaylist(), expected, 10000);
        // and it stays so
        QTest::qWait(100);
        QCOMPARE(m_engine->nextInMpvPlaylist(), expected);
    };
    // Told before the source is loaded: queued once it is.
    m_engine->setUpcoming(UpcomingSource{a, b});
    loadAndWait(a);
    queued(b);
    m_engine->setUpcoming(UpcomingSource{a, c});
    queued(c);
    m_engine->setUpcoming(UpcomingSource{b, c}); // after another source
    queued(std::nullopt);
    m_engine->setUpcoming(UpcomingSource{a, b});
    queued(b);
    m_engine->setUpcoming(std::nullopt);
    queued(std::nullopt);
    m_engine->setUpcoming(UpcomingSource{a, a});
    queued(a);
    // A new source: what followed the old one goes.
    loadAndWait(c);
    queued(std::nullopt);
    m_engine->setUpcoming(UpcomingSource{c, b});
    queued(b);
    blockingWait(m_engine->stop());
    queued(std::nullopt);
}

void TestAudioEngine::normalizationGain_data() {
    QTest::addColumn<double>("loudness");
    QTest::addColumn<double>("peak"); // NaN: unknown
    QTest::addColumn<double>("gain"); // NaN: none
    const double unknown = std::nan("");
    QTest::newRow("a loud master is turned down") << -8.0 << -0.1 << -8.0;
    QTest::newRow("a quiet song is raised to the target") << -22.0 << -12.0 << 6.0;
    QTest::newRow("the boost stops a decibel below full scale") << -25.0 << -4.0 << 3.0;
    QTest::newRow("a peak above the ceiling is left, not turned down") << -25.0 << -0.5 << 0.0;
    QTest::newRow("an unknown peak is never raised") << -25.0 << unknown << 0.0;
    QTest::newRow("an unknown peak is still turned down") << -10.0 << unknown << -6.0;
    QTest::newRow("at the target") << -16.0 << -2.0 << 0.0;
}

void TestAudioEngine::normalizationGain() {
    QFETCH(double, loudness);
    QFETCH(double, peak);
    QFETCH(double, gain);
    const SourceLoudness measured{loudness,
                                  std::isnan(peak) ? std::nullopt : std::optional<double>(peak)};
    const std::optional<double> got = ostrel::normalizationGain(measured, -16.0);
    QVERIFY(got);
    QCOMPARE(*got, gain);
    // Without a measure or without a target, a source plays as it is.
    QCOMPARE(ostrel::normalizationGain(std::nullopt, -16.0), std::nullopt);
    QCOMPARE(ostrel::normalizationGain(measured, std::nullopt), std::nullopt);
}

// The gain applies to each song, also when mpv moves on into the queued song by itself, and a
// change of the setting applies to the playing song at once and to the queued one.
void TestAudioEngine::gainFollowsEachSource_data() {
    QTest::addColumn<bool>("onAtStart");
    QTest::addColumn<QString>("change"); // of the setting while the first song plays
    QTest::addColumn<bool>("nextMeasured");
    QTest::addColumn<double>("firstGain"); // after the change; NaN: none
    QTest::addColumn<double>("nextGain");
    const double none = std::nan("");
    // The first song: −20 LUFS, peak −10 dBFS: +4 dB. The next: −8 LUFS: −8 dB.
    QTest::newRow("on") << true << "" << true << 4.0 << -8.0;
    QTest::newRow("turned off while the first plays") << true << "off" << true << none << none;
    QTest::newRow("turned on while the first plays") << false << "on" << true << 4.0 << -8.0;
    QTest::newRow("an unmeasured next song keeps no gain of the first")
        << true << "" << false << 4.0 << none;
}

void TestAudioEngine::gainFollowsEachSource() {
    QFETCH(bool, onAtStart);
    QFETCH(QString, change);
    QFETCH(bool, nextMeasured);
    QFETCH(double, firstGain);
    QFETCH(double, nextGain);
    const auto gainOf = [](double expected) {
        return std::isnan(expected) ? std::nullopt : std::optional<double>(expected);
    };
    const SourceLoudness first{-20.0, -10.0};
    const std::optional<SourceLoudness> next =
        nextMeasured ? std::optional<SourceLoudness>(SourceLoudness{-8.0, -0.5}) : std::nullopt;
    const QString a = m_songs[0].songUrl();
    const QString b = m_songs[1].songUrl();
    MediaDescription firstMedia{QStringLiteral("0"), QStringLiteral("First"), {}, {}};
    firstMedia.loudness = first;
    MediaDescription nextMedia{QStringLiteral("1"), QStringLiteral("Next"), {}, {}};
    nextMedia.loudness = next;

    m_engine->setLoudnessTarget(onAtStart ? std::optional<double>(-16.0) : std::nullopt);
    blockingWait(m_engine->load(a, 1500ms, firstMedia));
    QCOMPARE(m_engine->gainInMpv(), gainOf(onAtStart ? 4.0 : std::nan("")));
    m_engine->setUpcoming(UpcomingSource{a, b, next});
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->nextInMpvPlaylist(), std::optional<QString>(b), 10000);
    const qint64 queuedFirst = m_engine->nextEntryInMpvPlaylist()->id;
    if (!change.isEmpty())
        m_engine->setLoudnessTarget(change == "on" ? std::optional<double>(-16.0) : std::nullopt);
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->gainInMpv(), gainOf(firstGain), 10000);
    // Queued again with the gain it is to play at: a new entry, not the one queued before
    // the change, which mpv may still hold until it has taken the new one.
    const auto queuedAgain = [&] {
        const std::optional<MpvAudioEngine::MpvEntry> next = m_engine->nextEntryInMpvPlaylist();
        return next && next->url == b && (change.isEmpty() || next->id != queuedFirst);
    };
    QTRY_VERIFY_WITH_TIMEOUT(queuedAgain(), 10000);

    m_engine->play();
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->processingState(), ProcessingPhase::completed, 20000);
    // mpv plays the next song now, before anything answers the end: at its own gain.
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->gainInMpv(), gainOf(nextGain), 10000);
    blockingWait(m_engine->load(b, std::nullopt, nextMedia));
    QCOMPARE(m_engine->joinedSources(), 1);
    QCOMPARE(m_engine->gainInMpv(), gainOf(nextGain));
}

OSTREL_TEST_MAIN(TestAudioEngine)
#include "tst_audio_engine.moc"
