/*
 * Runs a client's device channel against a scripted server, from the address it opens through
 * frames in both directions to loss, back-off and log-out. Signing in starts the channel; what the
 * server sends ends up in the device list of the state or in the connection's signals, which Heard
 * collects. Timers are manual, so a reconnect, a ping or a handshake deadline happens only when a
 * test fires it, and a test must first wait until that timer exists. Frames arrive asynchronously,
 * so a test waits for a state or a sentinel before it compares.
 */
#include "remote_device_fixture.h"

#include "features/remote/model/remote_playback_state.h"
#include "features/remote/model/remote_protocol.h"
#include "support/test_suite.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTest>

// Declared before the first use, or an optimised build sees two different specialisations.
Q_DECLARE_METATYPE(std::function<void(ostrel::RemoteConnection *, ostrel::testing::ManualTimers &)>)

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// Sent as a greeting, so that a test starts from a list that is not empty and can tell "left as it
// was" from "replaced by nothing".
const QByteArray kListedDevice = ChannelDouble::textFrame(
    R"({"type":"devices","devices":[{"id":"old","name":"Old","platform":"linux"}]})");
// Events are delivered in arrival order, so once this one is heard every earlier one was.
const QByteArray kSentinel = ChannelDouble::textFrame(R"({"type":"gone","device":"sentinel"})");

// The parsed form of kListedDevice; the two must be changed together.
QList<RemoteDevice> oldList() {
    return {RemoteDevice{QStringLiteral("old"), QStringLiteral("Old"), QStringLiteral("linux")}};
}

// Everything the channel turned the server's frames into.
struct Heard {
    QList<RemoteCommand> commands;
    QList<RemoteStateMessage> states;
    QStringList gone;
    bool sentinel = false;

    // The lambdas keep a pointer to this Heard, so it must outlive `context`. The tests declare
    // `heard` first and `context` after it: the context is destroyed earlier and takes the
    // connections with it before the lists go away.
    void attach(RemoteConnection *connection, QObject *context) {
        QObject::connect(connection, &RemoteConnection::commands, context,
                         [this](const RemoteCommand &c) { commands.append(c); });
        QObject::connect(connection, &RemoteConnection::states, context,
                         [this](const RemoteStateMessage &s) { states.append(s); });
        QObject::connect(connection, &RemoteConnection::gone, context, [this](const QString &id) {
            // The sentinel sets a flag and stays out of `gone`, so that list holds just what the
            // frame under test caused.
            if (id == QLatin1String("sentinel"))
                sentinel = true;
            else
                gone.append(id);
        });
    }
};

QJsonObject object(const char *json) {
    return QJsonDocument::fromJson(json).object();
}

} // namespace

// Connections that asked for the device channel; log-out's token revocation is another.
int channelPeers(const ChannelDouble &server) {
    int n = 0;
    for (int i = 0; i < server.peerCount(); ++i)
        n += server.peer(i)->requestUrl.path() != QLatin1String("/auth") ? 1 : 0;
    return n;
}

class TestRemoteConnection : public QObject {
    Q_OBJECT
private slots:
    // The device id 0123 is fixed by the test below, while base, token and host vary. The scheme,
    // the escaping and the order of the query are all pinned by comparing whole addresses.
    void channelAddress_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("expected");

        // Replacing the leading http by ws is enough for both schemes: the s of https is left
        // standing and gives wss.
        QTest::newRow("https gives wss")
            << "https://music.example.com"
            << "abc"
            << "studio"
            << "wss://music.example.com/devices/"
               "remote?token=abc&device_id=0123&name=studio&platform=windows";
        QTest::newRow("http gives ws, the port kept")
            << "http://127.0.0.1:8642"
            << "abc"
            << "studio"
            << "ws://127.0.0.1:8642/devices/"
               "remote?token=abc&device_id=0123&name=studio&platform=windows";
        QTest::newRow("only the first http is replaced")
            << "https://httpbin.example"
            << "t"
            << "h"
            << "wss://httpbin.example/devices/"
               "remote?token=t&device_id=0123&name=h&platform=windows";
        // The query is written as a form: a space becomes +, so a real + in the token must become
        // %2B or it would be read back as a space. The é leaves as its two UTF-8 bytes, %C3%A9.
        QTest::newRow("a space is a plus, reserved characters and UTF-8 are escaped")
            << "http://h"
            << "a+b/c=d&e"
            << "Ada's PC é"
            << "ws://h/devices/"
               "remote?token=a%2Bb%2Fc%3Dd%26e&device_id=0123&name=Ada%27s+PC+%C3%A9&platform="
               "windows";
    }

    void channelAddress() {
        QFETCH(QString, base);
        QFETCH(QString, token);
        QFETCH(QString, host);
        QFETCH(QString, expected);
        // FullyEncoded compares the escapes as they are sent; other formats may decode some of
        // them and hide a difference.
        QCOMPARE(remoteChannelUri(base, token, QStringLiteral("0123"), host)
                     .toString(QUrl::FullyEncoded),
                 expected);
    }

    void opensTheAddressOfTheSessionAndThisMachine() {
        ChannelDouble server;
        QVERIFY(server.listen());
        DeviceUnderTest device(server.baseUrl());
        // The space in the token shows that the session's token goes through the same escaping as
        // in channelAddress: it arrives as tok+en.
        device.signIn(QStringLiteral("tok en"));
        QTRY_VERIFY(device.state().connected);

        const QUrl used = server.peer(0)->requestUrl;
        QCOMPARE(used.path(), QStringLiteral("/devices/remote"));
        // The machine's name is not known beforehand, so the wanted text is computed.
        // toPercentEncoding writes a space as %20, where the channel writes +, hence the
        // replacement.
        const QString host = QString::fromLatin1(
            QUrl::toPercentEncoding(QSysInfo::machineHostName()).replace("%20", "+"));
        QCOMPARE(used.query(QUrl::FullyEncoded),
                 QStringLiteral("token=tok+en&device_id=%1&name=%2&platform=windows")
                     .arg(device.state().deviceId, host));
    }

    void noSessionNoAttempt() {
        ChannelDouble server;
        QVERIFY(server.listen());
        DeviceUnderTest device(server.baseUrl());
        settle(device.container());
        // That nothing happens cannot be awaited, so an attempt made by mistake gets 100 ms to
        // reach the server before the peers are counted.
        QTest::qWait(100);
        QCOMPARE(server.peerCount(), 0);
        QVERIFY(!device.state().connected);
        QVERIFY(device.state().devices.isEmpty());
        // running(false) lists the one-shot timers, which carry the reconnects, and running(true)
        // the repeating ones, which carry the ping. An empty list means that no attempt is planned
        // either.
        QVERIFY(device.timers->running(false).isEmpty());
    }

    // A row names the outcome on every path, not just the one its frame aims at, so a message that
    // also changes the list, emits a second signal or writes a log line fails.
    void incomingMessages_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QList<RemoteDevice>>("devices");
        QTest::addColumn<QList<RemoteCommand>>("commands");
        QTest::addColumn<QList<RemoteStateMessage>>("states");
        QTest::addColumn<QStringList>("gone");
        QTest::addColumn<QString>("logLine"); // empty: none; a trailing "*": that prefix

        const auto text = [](const char *json) {
            return ChannelDouble::textFrame(QString::fromUtf8(json));
        };
        const QList<RemoteCommand> noCommands;
        const QList<RemoteStateMessage> noStates;

        // The new list takes the place of the old one, so "old" is gone. A missing or null name
        // becomes "Unknown device" and a missing platform an empty text, while a platform the
        // client may not know, amiga, is kept as sent.
        QTest::newRow("devices replace the list; missing and null fields take their defaults")
            << text(R"({"type":"devices","devices":[{"id":"a","name":"Desk","platform":"android"},)"
                    R"({"id":"b"},{"id":"c","name":null,"platform":"amiga"}]})")
            << QList<RemoteDevice>{{"a", "Desk", "android"},
                                   {"b", "Unknown device", ""},
                                   {"c", "Unknown device", "amiga"}}
            << noCommands << noStates << QStringList() << QString();
        QTest::newRow("devices: an empty list")
            << text(R"({"type":"devices","devices":[]})") << QList<RemoteDevice>() << noCommands
            << noStates << QStringList() << QString();
        // A list is taken whole or not at all: device a is valid and comes first, yet it is not
        // shown, because the entry after it fails.
        QTest::newRow("devices: a numeric id fails the whole message, the old list stays")
            << text(R"({"type":"devices","devices":[{"id":"a"},{"id":7,"name":"Seven"}]})")
            << oldList() << noCommands << noStates << QStringList()
            << "Bad message from the server: Expected \"id\" to be a text, got a number";
        QTest::newRow("devices: a name that is not text fails")
            << text(R"({"type":"devices","devices":[{"id":"a","name":["x"]}]})") << oldList()
            << noCommands << noStates << QStringList()
            << "Bad message from the server: Expected \"name\" to be a text, got a list";
        QTest::newRow("devices: not a list")
            << text(R"({"type":"devices","devices":{"id":"a"}})") << oldList() << noCommands
            << noStates << QStringList()
            << "Bad message from the server: \"devices\" is not a list";
        QTest::newRow("devices: missing")
            << text(R"({"type":"devices"})") << oldList() << noCommands << noStates << QStringList()
            << "Bad message from the server: \"devices\" is not a list";
        QTest::newRow("devices: an entry that is not an object")
            << text(R"({"type":"devices","devices":["a"]})") << oldList() << noCommands << noStates
            << QStringList() << "Bad message from the server: a device is not an object";

        QTest::newRow("command with data")
            << text(R"({"type":"command","from":"a","action":"seek","data":{"position_ms":1500}})")
            << oldList() << QList<RemoteCommand>{{"a", "seek", object(R"({"position_ms":1500})")}}
            << noStates << QStringList() << QString();
        QTest::newRow("command without data: empty data")
            << text(R"({"type":"command","from":"a","action":"next"})") << oldList()
            << QList<RemoteCommand>{{"a", "next", {}}} << noStates << QStringList() << QString();
        // Data of the wrong type is treated as absent and the command still goes out. That is
        // milder than for `from` and `action`, where a wrong type drops the message and leaves a
        // log line.
        QTest::newRow("command whose data is a list: empty data")
            << text(R"({"type":"command","from":"a","action":"toggle","data":[1,2]})") << oldList()
            << QList<RemoteCommand>{{"a", "toggle", {}}} << noStates << QStringList() << QString();
        QTest::newRow("command whose data is null: empty data")
            << text(R"({"type":"command","from":"a","action":"toggle","data":null})") << oldList()
            << QList<RemoteCommand>{{"a", "toggle", {}}} << noStates << QStringList() << QString();
        // The channel does not check action names, so whoever listens to `commands` must expect
        // words it does not know.
        QTest::newRow("command of an unknown word is still passed on")
            << text(R"({"type":"command","from":"a","action":"dance"})") << oldList()
            << QList<RemoteCommand>{{"a", "dance", {}}} << noStates << QStringList() << QString();
        QTest::newRow("command without from")
            << text(R"({"type":"command","action":"next"})") << oldList() << noCommands << noStates
            << QStringList()
            << "Bad message from the server: the \"from\" of a command is not text";
        QTest::newRow("command whose from is a number")
            << text(R"({"type":"command","from":3,"action":"next"})") << oldList() << noCommands
            << noStates << QStringList()
            << "Bad message from the server: the \"from\" of a command is not text";
        QTest::newRow("command without action")
            << text(R"({"type":"command","from":"a"})") << oldList() << noCommands << noStates
            << QStringList()
            << "Bad message from the server: the \"action\" of a command is not text";

        QTest::newRow("state with data")
            << text(R"({"type":"state","from":"a","data":{"playing":true}})") << oldList()
            << noCommands << QList<RemoteStateMessage>{{"a", object(R"({"playing":true})")}}
            << QStringList() << QString();
        QTest::newRow("state whose data is a number: empty data")
            << text(R"({"type":"state","from":"a","data":5})") << oldList() << noCommands
            << QList<RemoteStateMessage>{{"a", {}}} << QStringList() << QString();
        QTest::newRow("state without from")
            << text(R"({"type":"state","data":{}})") << oldList() << noCommands << noStates
            << QStringList()
            << "Bad message from the server: the \"from\" of a state message is not text";

        QTest::newRow("gone") << text(R"({"type":"gone","device":"a"})") << oldList() << noCommands
                              << noStates << QStringList{"a"} << QString();
        QTest::newRow("gone whose device is not text")
            << text(R"({"type":"gone","device":null})") << oldList() << noCommands << noStates
            << QStringList()
            << "Bad message from the server: the \"device\" of a gone message is not text";

        // Only a message of a known type can be a bad one. This one is dropped by its type before
        // its `devices` is looked at: the list stays, and nothing is logged.
        QTest::newRow("a type the client does not know: ignored silently")
            << text(R"({"type":"weather","devices":[]})") << oldList() << noCommands << noStates
            << QStringList() << QString();
        QTest::newRow("no type: ignored silently")
            << text(R"({"devices":[]})") << oldList() << noCommands << noStates << QStringList()
            << QString();
        QTest::newRow("a numeric type: ignored silently")
            << text(R"({"type":1})") << oldList() << noCommands << noStates << QStringList()
            << QString();
        // The list holds a valid gone message, but it is not unpacked: only an object at the top
        // counts as a message.
        QTest::newRow("a JSON list: ignored silently")
            << text(R"([{"type":"gone","device":"a"}])") << oldList() << noCommands << noStates
            << QStringList() << QString();
        QTest::newRow("a JSON text: ignored silently")
            << text(R"("gone")") << oldList() << noCommands << noStates << QStringList()
            << QString();
        // This is the one row whose line is compared by prefix, so the text after the colon is
        // left open.
        QTest::newRow("text that is not JSON")
            << text("devices please") << oldList() << noCommands << noStates << QStringList()
            << "Bad message from the server: *";
        // The payload would be a valid gone message as text. The kind of frame alone makes it a
        // bad message, and the channel stays open after it.
        QTest::newRow("a binary frame")
            << ChannelDouble::binaryFrame(R"({"type":"gone","device":"a"})") << oldList()
            << noCommands << noStates << QStringList()
            << "Bad message from the server: a binary frame where a text message was expected";
    }

    void incomingMessages() {
        QFETCH(QByteArray, frame);
        QFETCH(QList<RemoteDevice>, devices);
        QFETCH(QList<RemoteCommand>, commands);
        QFETCH(QList<RemoteStateMessage>, states);
        QFETCH(QStringList, gone);
        QFETCH(QString, logLine);

        ChannelDouble server;
        QVERIFY(server.listen());
        server.greeting = {kListedDevice};
        DeviceUnderTest device(server.baseUrl());
        Heard heard;
        QObject context;
        heard.attach(device.connection(), &context);
        LogCapture log;
        device.signIn(QStringLiteral("t"));
        // Waiting for the greeting's list ensures that the peer used below exists and that the
        // greeting is not read after the frame under test.
        QTRY_COMPARE(device.state().devices, oldList());

        server.send(server.peer(0), frame);
        // Many rows expect no change, which cannot be awaited. As frames are handled in order, the
        // sentinel's arrival shows that the frame before it has been dealt with.
        server.send(server.peer(0), kSentinel);
        QTRY_VERIFY(heard.sentinel);

        QCOMPARE(device.state().devices, devices);
        QVERIFY(device.state().connected); // no message closes the channel
        QCOMPARE(heard.commands, commands);
        QCOMPARE(heard.states, states);
        QCOMPARE(heard.gone, gone);
        if (logLine.isEmpty()) {
            QCOMPARE(log.lines(), QStringList());
        } else {
            // One bad message gives exactly one line. chopped(1) takes the star off before the
            // prefix is compared.
            QCOMPARE(log.lines().size(), 1);
            if (logLine.endsWith(QLatin1Char('*')))
                QVERIFY2(log.lines().first().startsWith(logLine.chopped(1)),
                         qPrintable(log.lines().first()));
            else
                QCOMPARE(log.lines().first(), logLine);
        }
    }

    // A message is read up to the server's own bound and no further: past it the channel
    // ends as on any other fault, without keeping the rest in memory.
    void messagesAreBounded_data() {
        QTest::addColumn<QList<QByteArray>>("frames");
        QTest::addColumn<bool>("kept");

        const qint64 bound = RemoteConnection::kMaxMessageBytes;
        // A message of exactly `size` bytes that the channel understands.
        const auto gone = [](qint64 size) {
            // The head has 25 bytes and the tail 2, so size - 27 letters fill the message up to
            // `size`. All of it is ASCII, so characters and bytes are the same number when it is
            // turned into a text frame.
            const QByteArray head = "{\"type\":\"gone\",\"device\":\"";
            const QByteArray tail = "\"}";
            return head + QByteArray(size - head.size() - tail.size(), 'd') + tail;
        };
        // The bound is inclusive: a message of exactly kMaxMessageBytes is delivered, and one byte
        // more ends the channel.
        QTest::newRow("a message at the bound")
            << QList<QByteArray>{ChannelDouble::textFrame(QString::fromLatin1(gone(bound)))}
            << true;
        QTest::newRow("a message one past the bound")
            << QList<QByteArray>{ChannelDouble::textFrame(QString::fromLatin1(gone(bound + 1)))}
            << false;
        QTest::newRow("a binary message past the bound")
            << QList<QByteArray>{ChannelDouble::binaryFrame(gone(bound + 1))} << false;

        // Many small frames of one message that never ends.
        const QByteArray piece(64 * 1024, ' ');
        // In WebSocket terms 0x1 opens a text message, 0x0 continues it, and false leaves it
        // unfinished. The message has no end, so the bound must be applied to the sum of the
        // frames as they come in and not once the message is complete.
        QList<QByteArray> continued{ChannelDouble::rawFrame(0x1, piece, false)};
        // `sent` starts with the opening frame already counted, and the loop stops once it exceeds
        // the bound. The total is thus the first multiple of 65536 past it.
        for (qint64 sent = piece.size(); sent <= bound; sent += piece.size())
            continued << ChannelDouble::rawFrame(0x0, piece, false);
        QTest::newRow("continuation frames past the bound") << continued << false;

        // The frame announces 4294967296 bytes and carries 65536. Waiting for the rest would last
        // forever, so the announced length must be enough to end the channel. 1LL is needed, as
        // shifting an int by 32 is undefined.
        QTest::newRow("a frame that says it is huge")
            << QList<QByteArray>{ChannelDouble::rawFrame(0x1, piece, true, 1LL << 32)} << false;
    }
    void messagesAreBounded() {
        QFETCH(QList<QByteArray>, frames);
        QFETCH(bool, kept);

        ChannelDouble server;
        QVERIFY(server.listen());
        server.greeting = {kListedDevice};
        DeviceUnderTest device(server.baseUrl());
        Heard heard;
        QObject context;
        heard.attach(device.connection(), &context);
        LogCapture log;
        device.signIn(QStringLiteral("t"));
        QTRY_COMPARE(device.state().devices, oldList());

        for (const QByteArray &frame : frames)
            server.send(server.peer(0), frame);
        // The sentinel helps only when the message is kept. In the other case the channel ends
        // before it could be read, so that branch waits for the loss of the connection instead.
        if (kept) {
            server.send(server.peer(0), kSentinel);
            QTRY_VERIFY(heard.sentinel);
            QCOMPARE(heard.gone.size(), 1);
            // All of the message but its 27 bytes of JSON around the id.
            QCOMPARE(heard.gone.first().size(), RemoteConnection::kMaxMessageBytes - 27);
            QVERIFY(device.state().connected);
        } else {
            QTRY_VERIFY(!device.state().connected);
            QVERIFY(heard.gone.isEmpty());
        }
    }

    void framesThatFollowTheHandshakeAtOnceAreKept() {
        ChannelDouble server;
        QVERIFY(server.listen());
        // The server holds its answer back until the test gives it, which lets the test choose
        // what leaves together with it.
        server.holdHandshakes = true;
        DeviceUnderTest device(server.baseUrl());
        Heard heard;
        QObject context;
        heard.attach(device.connection(), &context);
        device.signIn(QStringLiteral("t"));
        QTRY_VERIFY(server.peerCount() == 1 && server.peer(0)->requestComplete);

        // The answer to the handshake and the first frames leave in one write.
        server.accept(server.peer(0), {kListedDevice,
                                       ChannelDouble::textFrame(
                                           R"({"type":"command","from":"old","action":"sync"})"),
                                       kSentinel});
        // Bytes that arrive along with the end of the handshake answer already belong to the
        // frames. If the client dropped what it had read past the headers, the list, the command
        // and the sentinel would be lost and this wait would run out.
        QTRY_VERIFY(heard.sentinel);
        QCOMPARE(device.state().devices, oldList());
        QCOMPARE(heard.commands, (QList<RemoteCommand>{{"old", "sync", {}}}));
    }

    // The wanted messages are whole texts, so the order of the keys and the way numbers are
    // written count as well. Several messages are joined by a line break, which sentMessages
    // splits again.
    void sentMessages_data() {
        QTest::addColumn<std::function<void(RemoteConnection *, ManualTimers &)>>("send");
        QTest::addColumn<QString>("expected");
        using Send = std::function<void(RemoteConnection *, ManualTimers &)>;

        // 1'500'999 us is cut to 1500 ms; rounding would give 1501.
        QTest::newRow("a command with data") << Send([](RemoteConnection *c, ManualTimers &) {
            c->sendCommand(
                "dev-b", RemoteAction::seek,
                RemoteCommandData::seek(wholeMilliseconds(std::chrono::microseconds(1'500'999))));
        }) << R"({"type":"command","to":"dev-b","action":"seek","data":{"position_ms":1500}})";
        QTest::newRow("a command without data has no data key")
            << Send([](RemoteConnection *c, ManualTimers &) {
                   c->sendCommand("dev-b", RemoteAction::next);
               })
            << R"({"type":"command","to":"dev-b","action":"next"})";
        // QJsonObject keeps its keys sorted and would put position_ms first and song last.
        // OrderedJsonObject keeps the order of insertion, within the song too, where song_url
        // stays before artist.
        QTest::newRow("play: song, queue and position in that order") << Send([](RemoteConnection
                                                                                     *c,
                                                                                 ManualTimers &) {
            const OrderedJsonObject song{{"id", "s1"}, {"song_url", "/m/1.mp3"}, {"artist", "A"}};
            c->sendCommand("dev-b", RemoteAction::play,
                           RemoteCommandData::play(song, {song}, 2000));
        }) << R"({"type":"command","to":"dev-b","action":"play","data":{"song":{"id":"s1","song_url":"/m/1.mp3","artist":"A"},"queue":[{"id":"s1","song_url":"/m/1.mp3","artist":"A"}],"position_ms":2000}})";
        QTest::newRow("repeat and volume values")
            << Send([](RemoteConnection *c, ManualTimers &) {
                   c->sendCommand("dev-b", RemoteAction::repeat, RemoteCommandData::repeat("one"));
                   c->sendCommand("dev-b", RemoteAction::volume, RemoteCommandData::volume(0.25));
               })
            << R"({"type":"command","to":"dev-b","action":"repeat","data":{"value":"one"}})"
               "\n"
               R"({"type":"command","to":"dev-b","action":"volume","data":{"value":0.25}})";
        // Fields that are not set go out with their defaults instead of being left out: the song
        // as null, playing and shuffle as false, the duration as 0.
        QTest::newRow("a state message keeps the payload's order") << Send([](RemoteConnection *c,
                                                                              ManualTimers &) {
            RemotePlaybackState state;
            state.loading = true;
            state.positionMs = 10;
            state.repeat = QStringLiteral("all");
            state.volume = 0.5;
            c->sendState(state.toMap());
        }) << R"({"type":"state","data":{"song":null,"playing":false,"loading":true,"position_ms":10,"duration_ms":0,"shuffle":false,"repeat":"all","volume":0.5}})";
        // Qt's own JSON writer would write 1.0 as 1, and a reader that tells integers from reals
        // would see another type. So volume 1.0 and the samples 0 and 1 keep a fraction, while
        // position_ms, an integer, stays 1000. The song's missing fields are filled in on reading,
        // with 9e9e9e and the start of 1970 among them.
        QTest::newRow("reals keep their fraction: volume and waveform samples")
            << Send([](RemoteConnection *c, ManualTimers &) {
                   c->sendCommand("dev-b", RemoteAction::volume, RemoteCommandData::volume(1.0));
                   RemotePlaybackState state;
                   state.volume = 0.0;
                   state.positionMs = 1000;
                   state.song = SongModel::fromMap(
                       object(R"({"id":"s1","waveform":[0,1,0.5,2e-7]})"), QString());
                   c->sendState(state.toMap(QString()));
               })
            << R"({"type":"command","to":"dev-b","action":"volume","data":{"value":1.0}})"
               "\n"
               R"({"type":"state","data":{"song":{"id":"s1","song_url":"","thumbnail_url":"","artist":"","song_name":"","hex_code":"9e9e9e","created_at":)"
               R"("1970-01-01T00:00:00.000Z","waveform":[0.0,1.0,0.5,2e-07],"is_favorite":false},"playing":false,"loading":false,)"
               R"("position_ms":1000,"duration_ms":0,"shuffle":false,"repeat":"off","volume":0.0}})";
        QTest::newRow("the ping, every 25 seconds")
            << Send([](RemoteConnection *, ManualTimers &timers) {
                   // The interval is read from the manual timer, so no test has to wait 25
                   // seconds. Firing it twice shows that it goes on after the first ping.
                   QCOMPARE(timers.running(true), QList<qint64>{25000});
                   timers.fire(true);
                   timers.fire(true);
               })
            << R"({"type":"ping"})"
               "\n"
               R"({"type":"ping"})";
    }

    void sentMessages() {
        QFETCH(std::function<void(RemoteConnection *, ManualTimers &)>, send);
        QFETCH(QString, expected);
        ChannelDouble server;
        QVERIFY(server.listen());
        DeviceUnderTest device(server.baseUrl());
        device.signIn(QStringLiteral("t"));
        // Sending has to wait for the open channel, since what is sent before is dropped, as
        // messagesSentWhileClosedAreLost shows.
        QTRY_VERIFY(device.state().connected);

        send(device.connection(), *device.timers);
        const QStringList lines = expected.split(QLatin1Char('\n'));
        // The count is awaited first, so that the comparison below sees complete lists and not the
        // first of two messages.
        QTRY_COMPARE(server.peer(0)->received.size(), lines.size());
        QCOMPARE(server.peer(0)->received, lines);
    }

    void messagesSentWhileClosedAreLost() {
        ChannelDouble server;
        QVERIFY(server.listen());
        DeviceUnderTest device(server.baseUrl());
        device.signIn(QStringLiteral("t"));
        QTRY_VERIFY(device.state().connected);
        server.drop(server.peer(0));
        QTRY_VERIFY(!device.state().connected);

        device.connection()->sendCommand("dev-b", RemoteAction::next);
        device.connection()->sendState({});
        // The loss has planned a reconnect; firing it opens a second connection, which the server
        // lists as peer 1.
        QVERIFY(device.timers->fire(false));
        QTRY_VERIFY(device.state().connected);
        device.connection()->sendCommand("dev-b", RemoteAction::toggle);
        // Had the channel stored the two messages sent while it was down, they would come before
        // the toggle. A single message that is the toggle shows that they were dropped.
        QTRY_COMPARE(server.peer(1)->received.size(), 1);
        QCOMPARE(server.peer(1)->received.first(),
                 R"({"type":"command","to":"dev-b","action":"toggle"})");
    }

    void backOff_data() {
        QTest::addColumn<bool>("refuseHandshakes"); // else nothing listens on the port
        QTest::newRow("server unreachable") << false;
        QTest::newRow("handshake refused") << true;
    }

    void backOff() {
        QFETCH(bool, refuseHandshakes);
        ChannelDouble server;
        QVERIFY(server.listen());
        // The port is noted before the server may close, because the device keeps the address it
        // was made with and the server must return to the same port later.
        const quint16 port = server.port();
        DeviceUnderTest device(server.baseUrl());
        if (refuseHandshakes)
            server.holdHandshakes = true;
        else
            server.close();

        LogCapture log;
        const QString token = QStringLiteral("secret-token-1");
        device.signIn(token);
        // The first six waits are fired and lead to the next attempt. The seventh is left running
        // and is fired further down, when the server is willing to answer.
        for (int attempt = 0; attempt < 7; ++attempt) {
            if (refuseHandshakes) {
                QTRY_COMPARE(server.peerCount(), attempt + 1);
                QTRY_VERIFY(server.peer(attempt)->requestComplete);
                // A 401 is retried on the same schedule as an unreachable server; the channel does
                // not give up on a refused token.
                server.refuse(server.peer(attempt), 401);
            }
            QTRY_COMPARE(device.timers->running(false).size(), 1);
            QVERIFY(!device.state().connected);
            if (attempt < 6)
                QVERIFY(device.timers->fire(false));
        }
        // The wait doubles from one second, 1000 to 16000, and the sixth would be 32000, which the
        // limit cuts to 30000. From there on it stays the same.
        QCOMPARE(device.timers->oneShotHistory(),
                 (QList<qint64>{1000, 2000, 4000, 8000, 16000, 30000, 30000}));
        QCOMPARE(log.lines().size(), 7);
        for (const QString &line : log.lines()) {
            QVERIFY2(line.startsWith(QLatin1String("Device connection failed: ")),
                     qPrintable(line));
            // The token is part of the address, so an error text that quotes the address would put
            // it into the log.
            QVERIFY2(!line.contains(token), qPrintable(line));
        }

        // One open resets the count: the next loss waits one second again, without a log line.
        server.holdHandshakes = false;
        // In the other case the server has been listening all along, and only its answers were
        // held back.
        if (!refuseHandshakes)
            QVERIFY(server.listen(port));
        server.greeting = {kListedDevice};
        QVERIFY(device.timers->fire(false));
        QTRY_VERIFY(device.state().connected);
        QCOMPARE(device.state().devices, oldList());
        QCOMPARE(device.timers->running(true), QList<qint64>{25000});

        // The last peer is taken because its index differs: the refused handshakes left seven
        // peers before it, the closed port none.
        server.drop(server.peers().back().get());
        QTRY_VERIFY(!device.state().connected);
        // The list goes with the channel, so no device is offered as a target while there is no
        // connection to reach it through.
        QVERIFY(device.state().devices.isEmpty());
        QVERIFY(device.state().others().isEmpty());
        // 1000 and not 30000 shows that the count was reset when the channel opened. The ping
        // timer must stop as well, or it would fire with no channel behind it.
        QCOMPARE(device.timers->running(false), QList<qint64>{1000});
        QVERIFY(device.timers->running(true).isEmpty());
        QCOMPARE(log.lines().size(), 7);
    }

    void aNewSessionContinuesTheCountOfFailures() {
        ChannelDouble server;
        QVERIFY(server.listen());
        DeviceUnderTest device(server.baseUrl());
        server.close();
        device.signIn(QStringLiteral("first"));
        // Only the first two waits are fired. The third, of 4000 ms, is still running when the
        // second session begins.
        for (int failure = 0; failure < 3; ++failure) {
            QTRY_COMPARE(device.timers->running(false).size(), 1);
            if (failure < 2)
                QVERIFY(device.timers->fire(false));
        }
        // The new session tries at once instead of sitting out that wait. Its failure is the
        // fourth in a row and gives 8000; a count kept per session would start again at 1000.
        // Exactly one timer is left, so the older wait does not go on beside the new one.
        device.signIn(QStringLiteral("second"));
        QTRY_COMPARE(device.timers->running(false).size(), 1);
        QCOMPARE(device.timers->oneShotHistory(), (QList<qint64>{1000, 2000, 4000, 8000}));
    }

    // A server that takes the connection and never answers the handshake: after ten
    // seconds the attempt counts as a loss and the back-off goes on.
    void aSilentHandshakeTimesOut() {
        ChannelDouble server;
        QVERIFY(server.listen());
        server.holdHandshakes = true;
        DeviceUnderTest device(server.baseUrl());
        LogCapture log;
        device.signIn(QStringLiteral("t"));
        for (int attempt = 0; attempt < 2; ++attempt) {
            QTRY_VERIFY(server.peerCount() == attempt + 1 && server.peer(attempt)->requestComplete);
            // The deadline is kept apart from the reconnect timers: while an attempt is under way
            // the deadline runs and no reconnect is planned, and after it the reverse holds.
            QCOMPARE(device.timers->deadlines(), QList<qint64>{10000});
            QVERIFY(device.timers->running(false).isEmpty());
            QVERIFY(device.timers->fireDeadline());
            // The client must drop the connection itself, as this server would keep it open for
            // good.
            QTRY_VERIFY(server.peer(attempt)->disconnected);
            QVERIFY(!device.state().connected);
            QVERIFY(device.timers->deadlines().isEmpty());
            QCOMPARE(device.timers->running(false), QList<qint64>{attempt == 0 ? 1000 : 2000});
            // Firing the reconnect starts the next attempt, so the loop leaves a third one behind,
            // which the server answers below.
            QVERIFY(device.timers->fire(false));
        }
        QCOMPARE(log.lines(),
                 QStringList(2, QStringLiteral("Device connection failed: The handshake did not "
                                               "complete within 10 seconds")));

        // A handshake answered in time ends its deadline: nothing fires later.
        QTRY_VERIFY(server.peerCount() == 3 && server.peer(2)->requestComplete);
        server.accept(server.peer(2), {kListedDevice});
        QTRY_VERIFY(device.state().connected);
        QVERIFY(device.timers->deadlines().isEmpty());
        // fireDeadline() reports false because there is nothing left to fire. A deadline left
        // running would later close a channel that works.
        QVERIFY(!device.timers->fireDeadline());
        QCOMPARE(log.lines().size(), 2);
    }

    void logOutDuringTheHandshake() {
        ChannelDouble server;
        QVERIFY(server.listen());
        server.holdHandshakes = true;
        DeviceUnderTest device(server.baseUrl());
        LogCapture log;
        device.signIn(QStringLiteral("t"));
        QTRY_VERIFY(server.peerCount() == 1 && server.peer(0)->requestComplete);

        // The session ends while the client still waits for the answer, and the server then
        // accepts as if nothing had happened. The client must close the channel it has just been
        // given and must not show it as connected.
        device.logOut();
        server.accept(server.peer(0), {kListedDevice});
        QTRY_VERIFY(server.peer(0)->closeReceived);
        // The close frame has arrived by now; the pause gives a late event the chance to plan a
        // reconnect or to write a line, which the checks below would catch.
        QTest::qWait(50);

        QVERIFY(!device.state().connected);
        QVERIFY(device.state().devices.isEmpty());
        QVERIFY(device.timers->running(false).isEmpty());
        QVERIFY(device.timers->running(true).isEmpty());
        QCOMPARE(log.lines(), QStringList());
        QCOMPARE(channelPeers(server), 1); // log-out's DELETE /auth is no channel
    }

    void logOutWhileOpen() {
        ChannelDouble server;
        QVERIFY(server.listen());
        server.greeting = {kListedDevice};
        DeviceUnderTest device(server.baseUrl());
        LogCapture log;
        device.signIn(QStringLiteral("t"));
        QTRY_VERIFY(device.state().connected);

        // An end the client asked for is not a loss: unlike a drop by the server, it must leave no
        // reconnect timer behind. Otherwise the device would connect again after log-out.
        device.logOut();
        QTRY_VERIFY(server.peer(0)->closeReceived);
        QTRY_VERIFY(server.peer(0)->disconnected);
        QTest::qWait(50); // the channel's end reaches the client

        QVERIFY(!device.state().connected);
        QVERIFY(device.state().devices.isEmpty());
        QVERIFY(device.timers->running(false).isEmpty());
        QVERIFY(device.timers->running(true).isEmpty());
        QCOMPARE(log.lines(), QStringList());
        QCOMPARE(channelPeers(server), 1); // log-out's DELETE /auth is no channel
    }

    void theOldChannelsEndAfterAChangeOfUserDoesNothing() {
        ChannelDouble server;
        QVERIFY(server.listen());
        server.greeting = {kListedDevice};
        DeviceUnderTest device(server.baseUrl());
        Heard heard;
        QObject context;
        heard.attach(device.connection(), &context);
        LogCapture log;
        device.signIn(QStringLiteral("first"));
        QTRY_VERIFY(device.state().connected);

        // The second sign-in comes without a log-out, so the open channel is replaced: the old one
        // gets a close frame and a new one is opened with the new token.
        device.signIn(QStringLiteral("second"));
        QTRY_VERIFY(server.peer(0)->closeReceived);
        // Waiting until the old connection is down makes sure that `connected` in the next check
        // speaks of the new one.
        QTRY_VERIFY(server.peer(0)->disconnected);
        QTRY_VERIFY(device.state().connected);
        QCOMPARE(server.peerCount(), 2);
        QVERIFY(server.peer(1)->requestUrl.query().startsWith(QLatin1String("token=second&")));
        // The client may hear of the old channel's end later than the server does, so it gets time
        // to react wrongly before the state is checked again.
        QTest::qWait(50);

        // Whenever the old channel's end arrived, it neither closed the new one nor
        // scheduled a reconnect.
        QVERIFY(device.state().connected);
        QCOMPARE(device.state().devices, oldList());
        QVERIFY(device.timers->running(false).isEmpty());
        QCOMPARE(log.lines(), QStringList());

        // The streams heard before the change of user still deliver.
        server.send(server.peer(1),
                    ChannelDouble::textFrame(R"({"type":"command","from":"old","action":"next"})"));
        // `heard` was attached once, before the first sign-in. The same RemoteConnection object
        // serves both sessions, so its listeners need not connect again after a change of user.
        server.send(server.peer(1), kSentinel);
        QTRY_VERIFY(heard.sentinel);
        QCOMPARE(heard.commands, (QList<RemoteCommand>{{"old", "next", {}}}));
    }
};

OSTREL_TEST_MAIN(TestRemoteConnection)
#include "tst_remote_connection.moc"
