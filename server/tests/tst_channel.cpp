// The device channel: rooms per account, routing, replacement, refusal and limits.
#include "testsupport.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QUrlQuery>
#include <QWebSocket>
#include <QtTest>

using namespace ostrel::test;

namespace {

// Tests the device channel with real WebSocket clients from two accounts on one server. A Device
// records what it receives, and waitUntil runs the event loop until a condition holds or the time
// is up, which is also what lets the sockets make progress. Most tests open their devices, wait
// for the expected device list, clear the records, send something and compare what arrived. A
// short fixed wait before many comparisons gives unwanted extra messages time to show up.
template <typename Predicate> bool waitUntil(Predicate done, int ms = 5000) {
    const QDeadlineTimer deadline(ms);
    while (!done()) {
        // Tested after the condition, so the condition is evaluated at least once even with a
        // timeout of 0.
        if (deadline.hasExpired())
            return false;
        // Processes events while it waits. A plain sleep would block the thread that has to
        // deliver the socket signals, and the condition could never change.
        QTest::qWait(5);
    }
    return true;
}

// Text that is not a JSON object gives an empty object. Comparing parsed messages ignores key
// order and spacing, so expected values can be laid out freely; the byte-for-byte test compares
// Device::texts instead.
QJsonObject parse(const QByteArray &json) {
    return QJsonDocument::fromJson(json).object();
}

// One device: a WebSocket that records what the server sends it.
class Device : public QObject {
public:
    // Only builds the URL and connects the handlers; open() makes the connection. A test can
    // therefore declare several devices first and choose the order in which they join. The
    // handlers are in place before the socket opens, so the first device list is not missed.
    Device(quint16 port, const QString &token, const QString &id,
           const QString &name = QStringLiteral("Laptop"),
           const QString &platform = QStringLiteral("linux"))
        : id_(id) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("token"), token);
        query.addQueryItem(QStringLiteral("device_id"), id);
        query.addQueryItem(QStringLiteral("name"), name);
        query.addQueryItem(QStringLiteral("platform"), platform);
        url_ = QUrl(QStringLiteral("ws://127.0.0.1:%1/devices/remote").arg(port));
        url_.setQuery(query);
        connect(&socket_, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
            received.append(parse(text.toUtf8()));
            texts.append(text.toUtf8());
        });
        // The flag lets open() stop waiting early when the connection ends before it is
        // established, and the code is copied so that a test can check it later.
        connect(&socket_, &QWebSocket::disconnected, this, [this] {
            closed = true;
            closeCode = socket_.closeCode();
        });
    }

    // True only for an established connection. A refusal gives false, either at once through the
    // closed flag or when waitUntil runs out of time.
    bool open() {
        socket_.open(url_);
        return waitUntil([this] {
                   return socket_.state() == QAbstractSocket::ConnectedState || closed;
               }) &&
               !closed;
    }
    void send(const QByteArray &text) { socket_.sendTextMessage(QString::fromUtf8(text)); }
    void send(const QJsonObject &message) {
        send(QJsonDocument(message).toJson(QJsonDocument::Compact));
    }
    void sendBinary(const QByteArray &bytes) { socket_.sendBinaryMessage(bytes); }
    void close() { socket_.close(); }
    bool isConnected() const { return socket_.state() == QAbstractSocket::ConnectedState; }
    QString id() const { return id_; }

    // The ids of the last "devices" message.
    QStringList lastDevices() const {
        // Searches from the newest message back, so older lists and messages of other types do not
        // count. Without any list the result is empty, which is also the case right after a test
        // clears the records.
        for (qsizetype i = received.size() - 1; i >= 0; --i) {
            if (received[i].value(QLatin1String("type")).toString() == QLatin1String("devices")) {
                QStringList ids;
                for (const QJsonValue &d : received[i].value(QLatin1String("devices")).toArray())
                    ids.append(d[QLatin1String("id")].toString());
                return ids;
            }
        }
        return {};
    }
    // The ids must match in number and order. Because the newest list is compared, intermediate
    // lists sent while devices are still joining do not end the wait.
    bool waitForDevices(const QStringList &ids) {
        return waitUntil([&] { return lastDevices() == ids; });
    }
    // Waits for at least n messages. Surplus ones do not fail it, so tests follow it with an exact
    // comparison.
    bool waitForCount(qsizetype n) {
        return waitUntil([&] { return received.size() >= n; });
    }

    QList<QJsonObject> received;
    // Filled together with the parsed list but cleared separately: emptying one leaves the other
    // as it was.
    QList<QByteArray> texts; // the same messages, as sent
    bool closed = false;
    int closeCode = 0;

private:
    QString id_;
    QUrl url_;
    // Declared last and therefore destroyed first, while the members that its signal handlers
    // write to still exist.
    QWebSocket socket_;
};

} // namespace

// The tests share the two accounts, so each uses device ids with its own prefix. The devices are
// local variables and their sockets go away at the end of the test, which is why a later test can
// expect a list of just its own devices.
class TestChannel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void devicesAreListedPerAccountInJoiningOrder();
    void commandsGoOnlyToTheirTarget_data();
    void commandsGoOnlyToTheirTarget();
    void stateGoesToTheOtherDevicesOfTheAccount();
    void relayKeepsTheSendersBytes_data();
    void relayKeepsTheSendersBytes();
    void leavingSendsGoneAndANewList();
    void sameDeviceIdReplacesTheFirstConnection();
    void badTokensAreRefusedAtTheHandshake_data();
    void badTokensAreRefusedAtTheHandshake();
    void malformedMessagesAreDropped();
    void oversizedMessagesCloseOnlyThatSocket();

private:
    // A low limit keeps the oversize test small: about 15000 bytes must pass and about 20000 must
    // not.
    LocalServer server_{{QStringLiteral("--max-message-size"), QStringLiteral("16K")}};
    Account a_;
    Account b_;
};

void TestChannel::initTestCase() {
    QVERIFY(server_.start());
    a_ = createAccount(server_.port(), QStringLiteral("A"));
    b_ = createAccount(server_.port(), QStringLiteral("B"));
    QVERIFY(!a_.token.isEmpty() && !b_.token.isEmpty());
}

void TestChannel::devicesAreListedPerAccountInJoiningOrder() {
    Device a1(server_.port(), a_.token, QStringLiteral("list-a1"), QStringLiteral("Desk PC"),
              QStringLiteral("windows"));
    QVERIFY(a1.open());
    // Waiting here fixes the number of lists the first device gets: one for itself, then one when
    // the second device joins.
    QVERIFY(a1.waitForDevices({QStringLiteral("list-a1")}));
    Device a2(server_.port(), a_.token, QStringLiteral("list-a2"), QStringLiteral("Zoë's phone"),
              QStringLiteral("android"));
    QVERIFY(a2.open());
    const QStringList both{QStringLiteral("list-a1"), QStringLiteral("list-a2")};
    QVERIFY(a1.waitForDevices(both));
    QVERIFY(a2.waitForDevices(both));
    Device b1(server_.port(), b_.token, QStringLiteral("list-b1"));
    QVERIFY(b1.open());
    QVERIFY(b1.waitForDevices({QStringLiteral("list-b1")}));
    // Gives a list sent to the wrong account time to arrive before the counts are checked.
    QTest::qWait(200);

    const QJsonObject expected = parse(R"({"type":"devices","devices":[
        {"id":"list-a1","name":"Desk PC","platform":"windows"},
        {"id":"list-a2","name":"Zoë's phone","platform":"android"}]})");
    // The second device joined when the first was already there, so it gets a single list holding
    // both, in joining order.
    QCOMPARE(a2.received, QList<QJsonObject>{expected});
    QCOMPARE(a1.received.size(), 2); // nothing about account B
    QCOMPARE(a1.received.last(), expected);
    QCOMPARE(b1.received.size(), 1);
}

// In each pair the server drops "to" and puts in "from" with the id of the sending connection.
void TestChannel::commandsGoOnlyToTheirTarget_data() {
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("delivered");
    QTest::newRow("with data")
        << QByteArray(
               R"({"type":"command","to":"cmd-a2","action":"seek","data":{"position_ms":65000}})")
        << QByteArray(
               R"({"type":"command","from":"cmd-a1","action":"seek","data":{"position_ms":65000}})");
    QTest::newRow("without data")
        << QByteArray(R"({"type":"command","to":"cmd-a2","action":"toggle"})")
        << QByteArray(R"({"type":"command","from":"cmd-a1","action":"toggle"})");
    // An array is not accepted as data, but the command is still delivered, just without it.
    QTest::newRow("data not an object is left out")
        << QByteArray(R"({"type":"command","to":"cmd-a2","action":"next","data":[1,2]})")
        << QByteArray(R"({"type":"command","from":"cmd-a1","action":"next"})");
    // The claimed sender is a real device of the same account, and even so the id of the actual
    // connection is used.
    QTest::newRow("forged from is replaced")
        << QByteArray(R"({"type":"command","from":"cmd-a3","to":"cmd-a2","action":"pause"})")
        << QByteArray(R"({"type":"command","from":"cmd-a1","action":"pause"})");
}

void TestChannel::commandsGoOnlyToTheirTarget() {
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, delivered);
    Device a1(server_.port(), a_.token, QStringLiteral("cmd-a1"));
    Device a2(server_.port(), a_.token, QStringLiteral("cmd-a2"));
    Device a3(server_.port(), a_.token, QStringLiteral("cmd-a3"));
    // Account B has a device with the same id as the target: it must not see the command.
    Device b2(server_.port(), b_.token, QStringLiteral("cmd-a2"));
    // Opened one after another, so the joining order matches the list expected below.
    for (Device *d : {&a1, &a2, &a3, &b2})
        QVERIFY(d->open());
    const QStringList all{QStringLiteral("cmd-a1"), QStringLiteral("cmd-a2"),
                          QStringLiteral("cmd-a3")};
    // Each device must have seen the complete list before the records are cleared. Otherwise a
    // late list would arrive after the clearing and be counted as a reply to the command.
    for (Device *d : {&a1, &a2, &a3})
        QVERIFY(d->waitForDevices(all));
    QVERIFY(b2.waitForDevices({QStringLiteral("cmd-a2")}));
    for (Device *d : {&a1, &a2, &a3, &b2})
        d->received.clear();

    a1.send(sent);
    QVERIFY(a2.waitForCount(1));
    // The target has its message by now; this leaves time for a duplicate or a copy to the wrong
    // device.
    QTest::qWait(150);
    QCOMPARE(a2.received, QList<QJsonObject>{parse(delivered)});
    QVERIFY(a1.received.isEmpty());
    QVERIFY(a3.received.isEmpty());
    QVERIFY(b2.received.isEmpty());
}

void TestChannel::stateGoesToTheOtherDevicesOfTheAccount() {
    Device a1(server_.port(), a_.token, QStringLiteral("st-a1"));
    Device a2(server_.port(), a_.token, QStringLiteral("st-a2"));
    Device a3(server_.port(), a_.token, QStringLiteral("st-a3"));
    Device b1(server_.port(), b_.token, QStringLiteral("st-b1"));
    for (Device *d : {&a1, &a2, &a3, &b1})
        QVERIFY(d->open());
    const QStringList all{QStringLiteral("st-a1"), QStringLiteral("st-a2"),
                          QStringLiteral("st-a3")};
    for (Device *d : {&a1, &a2, &a3})
        QVERIFY(d->waitForDevices(all));
    for (Device *d : {&a1, &a2, &a3, &b1})
        d->received.clear();

    a1.send(QByteArray(
        R"({"type":"state","data":{"song":null,"playing":true,"position_ms":1200,"volume":0.5}})"));
    // A state without data is delivered with an empty object, whereas a command without data is
    // delivered with no "data" key.
    a1.send(QByteArray(R"({"type":"state"})"));
    // In sending order: the comparison also fails if the two states arrive swapped.
    const QList<QJsonObject> expected{
        parse(
            R"({"type":"state","from":"st-a1","data":{"song":null,"playing":true,"position_ms":1200,"volume":0.5}})"),
        parse(R"({"type":"state","from":"st-a1","data":{}})")};
    QVERIFY(a2.waitForCount(2));
    QVERIFY(a3.waitForCount(2));
    QTest::qWait(150);
    QCOMPARE(a2.received, expected);
    QCOMPARE(a3.received, expected);
    // The sender gets no copy of its own state.
    QVERIFY(a1.received.isEmpty());
    QVERIFY(b1.received.isEmpty());
}

void TestChannel::relayKeepsTheSendersBytes_data() {
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("delivered");
    // Each part would change if the data were parsed and written again: "z" before "a" would be
    // sorted, 1.0 and 1.50 would lose their zeros, and 12345678901234567890 is beyond a signed
    // 64-bit integer, whose maximum is 9223372036854775807. The brace and the escaped quotes
    // inside the string would mislead a search for the end of the object that ignores strings.
    const QByteArray data =
        R"({"z":1.0,"a":12345678901234567890,"m":"\u00e9 \"q\" }","n":[1.50,{"y":2,"b":[]}],"e":-0.0})";
    QTest::newRow("command: key order, reals, big integers and escapes as written")
        << QByteArray(R"({"type":"command","to":"raw-a2","action":"play","data":)" + data + "}")
        << QByteArray(R"({"type":"command","from":"raw-a1","action":"play","data":)" + data + "}");
    QTest::newRow("state: the same")
        << QByteArray(R"({"type":"state","data":)" + data + "}")
        << QByteArray(R"({"type":"state","from":"raw-a1","data":)" + data + "}");
    // The envelope is written anew as type, from, data, whatever order the sender used. The data
    // is copied from its opening to its closing brace, so the blanks within it stay.
    QTest::newRow("data first, spaces inside kept, around dropped")
        << QByteArray(R"({ "data" : { "b" : 1.0 , "a" : [ ] } , "type" : "state" })")
        << QByteArray(R"({"type":"state","from":"raw-a1","data":{ "b" : 1.0 , "a" : [ ] }})");
    // In a raw string the escape reaches the server undecoded. It spells "data", so the message
    // has that key twice, and the second value, with y, is the one delivered.
    QTest::newRow("an escaped key names data too; the last of two counts")
        << QByteArray(R"({"type":"state","d\u0061ta":{"x":1},"data":{"y":2.50}})")
        << QByteArray(R"({"type":"state","from":"raw-a1","data":{"y":2.50}})");
}

void TestChannel::relayKeepsTheSendersBytes() {
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, delivered);
    Device a1(server_.port(), a_.token, QStringLiteral("raw-a1"));
    Device a2(server_.port(), a_.token, QStringLiteral("raw-a2"));
    for (Device *d : {&a1, &a2})
        QVERIFY(d->open());
    for (Device *d : {&a1, &a2})
        QVERIFY(d->waitForDevices({QStringLiteral("raw-a1"), QStringLiteral("raw-a2")}));
    // The device lists were recorded here too; without clearing them, the first text would be a
    // list and not the relayed message.
    a2.texts.clear();
    a1.send(sent);
    QVERIFY(waitUntil([&] { return !a2.texts.isEmpty(); }));
    // Compares bytes, not parsed objects, since parsing would hide the very differences this test
    // looks for.
    QCOMPARE(a2.texts.first(), delivered);
}

void TestChannel::leavingSendsGoneAndANewList() {
    Device a1(server_.port(), a_.token, QStringLiteral("gone-a1"));
    Device a2(server_.port(), a_.token, QStringLiteral("gone-a2"));
    Device a3(server_.port(), a_.token, QStringLiteral("gone-a3"));
    Device b1(server_.port(), b_.token, QStringLiteral("gone-b1"));
    for (Device *d : {&a1, &a2, &a3, &b1})
        QVERIFY(d->open());
    QVERIFY(a1.waitForDevices(
        {QStringLiteral("gone-a1"), QStringLiteral("gone-a2"), QStringLiteral("gone-a3")}));
    QVERIFY(a3.waitForDevices(
        {QStringLiteral("gone-a1"), QStringLiteral("gone-a2"), QStringLiteral("gone-a3")}));
    for (Device *d : {&a1, &a3, &b1})
        d->received.clear();

    a2.close();
    // The order matters: first the notice that the device has gone, then the list without it. Name
    // and platform are the defaults of the Device constructor.
    const QList<QJsonObject> expected{
        parse(R"({"type":"gone","device":"gone-a2"})"),
        parse(R"({"type":"devices","devices":[{"id":"gone-a1","name":"Laptop","platform":"linux"},
                                             {"id":"gone-a3","name":"Laptop","platform":"linux"}]})")};
    QVERIFY(a1.waitForCount(2));
    QVERIFY(a3.waitForCount(2));
    QTest::qWait(150);
    QCOMPARE(a1.received, expected);
    QCOMPARE(a3.received, expected);
    // The other account hears nothing of the departure.
    QVERIFY(b1.received.isEmpty());
}

void TestChannel::sameDeviceIdReplacesTheFirstConnection() {
    Device first(server_.port(), a_.token, QStringLiteral("dup-a1"), QStringLiteral("Old window"));
    Device other(server_.port(), a_.token, QStringLiteral("dup-a2"));
    QVERIFY(first.open());
    QVERIFY(other.open());
    QVERIFY(other.waitForDevices({QStringLiteral("dup-a1"), QStringLiteral("dup-a2")}));
    other.received.clear();

    // Same account and same id as the first connection, but another name, so the list shows which
    // of the two it describes.
    Device second(server_.port(), a_.token, QStringLiteral("dup-a1"), QStringLiteral("New window"));
    QVERIFY(second.open());
    QVERIFY(waitUntil([&] { return first.closed; }));
    // The order is now reversed: the replacement counts as a new arrival and moves to the end of
    // the list.
    QVERIFY(other.waitForDevices({QStringLiteral("dup-a2"), QStringLiteral("dup-a1")}));
    QTest::qWait(150);
    // A replacement must not be announced as a departure, because the id stays in use.
    for (const QJsonObject &m : other.received)
        QVERIFY2(m.value(QLatin1String("type")).toString() != QLatin1String("gone"),
                 "the device did not leave");
    const QJsonArray listed = other.received.last().value(QLatin1String("devices")).toArray();
    QCOMPARE(listed.last()[QLatin1String("name")].toString(), QStringLiteral("New window"));

    // Addressed to the id both connections used. It has to reach the newer one, whose device list
    // came first, hence the check of the last message for its type.
    other.send(QByteArray(R"({"type":"command","to":"dup-a1","action":"toggle"})"));
    QVERIFY(waitUntil([&] {
        return !second.received.isEmpty() &&
               second.received.last().value(QLatin1String("type")).toString() ==
                   QLatin1String("command");
    }));
}

void TestChannel::badTokensAreRefusedAtTheHandshake_data() {
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("detail");
    const QString invalid = QStringLiteral("Invalid or expired token.");
    // A missing, an empty and an unknown token all get the same answer.
    QTest::newRow("no token") << QByteArray("device_id=x1&name=n&platform=linux") << 401 << invalid;
    QTest::newRow("empty token") << QByteArray("token=&device_id=x1") << 401 << invalid;
    QTest::newRow("unknown token") << QByteArray("token=abc&device_id=x1") << 401 << invalid;
    // The token is valid here, so the refusal is due to the missing id. It is percent-encoded
    // because these queries are put into the request line as they are.
    QTest::newRow("no device id") << "token=" + QUrl::toPercentEncoding(a_.token) << 422
                                  << QStringLiteral(
                                         "device_id is required (at most 128 characters).");
    // The "v=8" ending is a marker for the test method, which then sends 8 as the protocol version
    // in the header.
    QTest::newRow("old protocol version")
        << "token=" + QUrl::toPercentEncoding(a_.token) + "&device_id=x1&v=8" << 426
        << QStringLiteral("Unsupported WebSocket version; use 13.");
}

void TestChannel::badTokensAreRefusedAtTheHandshake() {
    QFETCH(QByteArray, query);
    QFETCH(int, status);
    QFETCH(QString, detail);
    // An accepted device of the same account, there to notice any message that a refused
    // connection might cause.
    Device watcher(server_.port(), a_.token, QStringLiteral("ref-a1"));
    QVERIFY(watcher.open());
    QVERIFY(watcher.waitForDevices({QStringLiteral("ref-a1")}));

    const QByteArray version = query.endsWith("&v=8") ? "8" : "13";
    // Writes the handshake by hand, so that the version header can be varied and the status and
    // error text of the refusal can be read.
    const Reply reply =
        exchange(server_.port(),
                 "GET /devices/remote?" + query +
                     " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                     "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: " +
                     version + "\r\n\r\n");
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.detail(), detail);

    // A WebSocket client sees the refusal too, and the account's devices hear nothing.
    Device refused(server_.port(), QStringLiteral("abc"), QStringLiteral("ref-x"));
    QVERIFY(!refused.open());
    QTest::qWait(150);
    QVERIFY(refused.received.isEmpty());
    // The one message is the list from the watcher's own arrival.
    QCOMPARE(watcher.received.size(), 1);
}

void TestChannel::malformedMessagesAreDropped() {
    Device a1(server_.port(), a_.token, QStringLiteral("bad-a1"));
    Device a2(server_.port(), a_.token, QStringLiteral("bad-a2"));
    QVERIFY(a1.open());
    QVERIFY(a2.open());
    QVERIFY(a1.waitForDevices({QStringLiteral("bad-a1"), QStringLiteral("bad-a2")}));
    QVERIFY(a2.waitForDevices({QStringLiteral("bad-a1"), QStringLiteral("bad-a2")}));
    a1.received.clear();
    a2.received.clear();

    // Covers text that is not JSON, JSON that is not an object, missing or unknown types, fields
    // of the wrong type, a target that is not connected and an object without its closing brace.
    // None may be relayed, answered or cause a disconnect.
    for (const char *text :
         {"not json", "[1,2]", "\"command\"", "{}", R"({"type":"ping"})",
          R"({"type":"unknown","to":"bad-a2"})", R"({"type":7})",
          R"({"type":"command","to":42,"action":"toggle"})", R"({"type":"command","to":"bad-a2"})",
          R"({"type":"command","to":"bad-a2","action":["toggle"]})",
          R"({"type":"command","to":"nobody","action":"toggle"})",
          "{\"type\":\"command\",\"to\":\"bad-a2\",\"action\":\"toggle\""})
        a1.send(QByteArray(text));
    // The content would be a valid command; it is dropped because it comes in a binary frame.
    a1.sendBinary(R"({"type":"command","to":"bad-a2","action":"toggle"})");
    // Messages on one socket keep their order, so once this one arrives the earlier ones have been
    // handled. Its action is "next" while the bad ones say "toggle", so a wrongly relayed message
    // would be recognised.
    a1.send(QByteArray(R"({"type":"command","to":"bad-a2","action":"next"})"));

    QVERIFY(a2.waitForCount(1));
    QTest::qWait(150);
    QCOMPARE(a2.received,
             QList<QJsonObject>{parse(R"({"type":"command","from":"bad-a1","action":"next"})")});
    QVERIFY(a1.received.isEmpty()); // not even an answer to "ping"
    QVERIFY(a1.isConnected());
}

void TestChannel::oversizedMessagesCloseOnlyThatSocket() {
    Device a1(server_.port(), a_.token, QStringLiteral("big-a1"));
    Device a2(server_.port(), a_.token, QStringLiteral("big-a2"));
    QVERIFY(a1.open());
    QVERIFY(a2.open());
    QVERIFY(a2.waitForDevices({QStringLiteral("big-a1"), QStringLiteral("big-a2")}));
    a2.received.clear();

    // Just under the limit is relayed.
    const QByteArray filler(15000, 'x');
    // The JSON around the padding adds 34 bytes, which makes 15034 in all, still below 16K.
    a1.send(R"({"type":"state","data":{"pad":")" + filler + R"("}})");
    QVERIFY(a2.waitForCount(1));
    QCOMPARE(
        a2.received.first().value(QLatin1String("data"))[QLatin1String("pad")].toString().size(),
        15000);
    a2.received.clear();

    a1.send(R"({"type":"state","data":{"pad":")" + QByteArray(20000, 'x') + R"("}})");
    QVERIFY(waitUntil([&] { return a1.closed; }));
    // This is close code 1009, the WebSocket standard's code for a message that is too big.
    QCOMPARE(a1.closeCode, int(QWebSocketProtocol::CloseCodeTooMuchData));
    // Two messages: the departure of the sender and the new list. Had the oversized state been
    // relayed, it would come first and fail the next check.
    QVERIFY(a2.waitForCount(2));
    QCOMPARE(a2.received.first(), parse(R"({"type":"gone","device":"big-a1"})"));
    QVERIFY(a2.isConnected());
}

void TestChannel::cleanupTestCase() {
    // A clean exit on SIGTERM; a sanitizer report or a crash in the server fails here.
    QCOMPARE(server_.stop(), 0);
}

QTEST_GUILESS_MAIN(TestChannel)
#include "tst_channel.moc"
