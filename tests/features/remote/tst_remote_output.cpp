/*
 * Checks when the choice of another device for playback ends without anyone changing it here. Each
 * row signs a device in to a scripted server, chooses device b, then either sends frames or drops
 * the channel, and compares what RemoteOutput holds afterwards. An empty value there means that
 * this device plays.
 */
#include "remote_device_fixture.h"

#include "features/remote/viewmodel/remote_output_viewmodel.h"
#include "support/test_suite.h"

#include <QTest>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

QByteArray frame(const char *json) {
    return ChannelDouble::textFrame(QString::fromUtf8(json));
}

const QByteArray kThreeDevices =
    frame(R"({"type":"devices","devices":[{"id":"b","name":"B"},{"id":"c","name":"C"}]})");
// Names a device that no row uses. It is sent after a row's own frames, so its arrival shows that
// those came through before it.
const QByteArray kSentinel = frame(R"({"type":"gone","device":"sentinel"})");

} // namespace

class TestRemoteOutput : public QObject {
    Q_OBJECT
private slots:
    void choiceEndsByItself_data() {
        QTest::addColumn<QList<QByteArray>>("frames");
        QTest::addColumn<bool>("loseChannel");
        QTest::addColumn<QString>("expected"); // empty: this device plays

        QTest::newRow("the controlled device is announced gone")
            << QList<QByteArray>{frame(R"({"type":"gone","device":"b"})")} << false << QString();
        QTest::newRow("another device is announced gone")
            << QList<QByteArray>{frame(R"({"type":"gone","device":"c"})")} << false << "b";
        QTest::newRow("the controlled device drops out of the list")
            << QList<QByteArray>{frame(R"({"type":"devices","devices":[{"id":"c"}]})")} << false
            << QString();
        QTest::newRow("a new list that still names it")
            << QList<QByteArray>{frame(R"({"type":"devices","devices":[{"id":"b"},{"id":"d"}]})")}
            << false << "b";
        // The numeric id makes the whole list unreadable, so it does not count as a list without
        // b.
        QTest::newRow("a list that cannot be read changes nothing")
            << QList<QByteArray>{frame(R"({"type":"devices","devices":[{"id":1}]})")} << false
            << "b";
        QTest::newRow("the channel is lost") << QList<QByteArray>{} << true << QString();
    }

    void choiceEndsByItself() {
        QFETCH(QList<QByteArray>, frames);
        QFETCH(bool, loseChannel);
        QFETCH(QString, expected);

        ChannelDouble server;
        QVERIFY(server.listen());
        server.greeting = {kThreeDevices};
        DeviceUnderTest device(server.baseUrl());
        auto keepOutput = device.container().observe<RemoteOutput>();
        bool sentinel = false;
        // Declared after the flag, so it is destroyed first and the connection ends before the
        // captured flag goes away.
        QObject context;
        connect(device.connection(), &RemoteConnection::gone, &context,
                [&](const QString &id) { sentinel = sentinel || id == QLatin1String("sentinel"); });
        device.signIn(QStringLiteral("t"));
        // The greeting names b and c; waiting for both makes sure that b is known before it is
        // chosen.
        QTRY_COMPARE(device.state().devices.size(), 2);
        device.container().holder<RemoteOutput>()->setDevice(QStringLiteral("b"));
        QCOMPARE(device.container().read<RemoteOutput>(),
                 std::optional<QString>(QStringLiteral("b")));

        if (loseChannel) {
            server.drop(server.peer(0));
            QTRY_VERIFY(!device.state().connected);
        } else {
            for (const QByteArray &f : frames)
                server.send(server.peer(0), f);
            server.send(server.peer(0), kSentinel);
            QTRY_VERIFY(sentinel);
        }
        // An optional holding an empty text would not equal std::nullopt, so the empty table entry
        // is translated here.
        const std::optional<QString> want =
            expected.isEmpty() ? std::nullopt : std::optional<QString>(expected);
        QCOMPARE(device.container().read<RemoteOutput>(), want);
    }
};

OSTREL_TEST_MAIN(TestRemoteOutput)
#include "tst_remote_output.moc"
