/*
 * Runs several in-process client devices against one real local server and checks what passes
 * between them over the remote channel: device lists, commands, playback states and departures.
 * Each test builds its devices, attaches an Ears recorder where messages matter, signs the devices
 * in with users created once in initTestCase, and waits until the lists show the expected peers
 * before sending. Delivery is asynchronous, so positive results are polled with QTRY macros, while
 * "nothing arrived" is checked only after a later message has come through.
 */
#include "remote_device_fixture.h"
#include "support/local_server.h"

#include "features/remote/model/remote_protocol.h"
#include "features/remote/viewmodel/remote_output_viewmodel.h"
#include "support/test_suite.h"

#include <QJsonDocument>
#include <QSysInfo>
#include <QTest>

#include <map>
#include <set>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// Everything one device heard on its channel, and every device id it was ever shown.
struct Ears {
    QList<RemoteCommand> commands;
    QList<RemoteStateMessage> states;
    QStringList gone;
    // Ids are only added, so a device that was listed for a moment and then vanished still shows
    // up here. The current device list alone would miss it.
    std::set<QString> everListed;
    // Receiver object for the three connections below: Qt drops them when it is destroyed, so no
    // lambda runs with a dangling this. It is declared after the lists and therefore destroyed
    // before them.
    QObject context;
    Subscription listing;

    // Attach before signIn, otherwise the first lists and messages can go unrecorded. The recorder
    // has to be declared after its device so that it is destroyed first.
    explicit Ears(DeviceUnderTest &device) {
        QObject::connect(device.connection(), &RemoteConnection::commands, &context,
                         [this](const RemoteCommand &c) { commands.append(c); });
        QObject::connect(device.connection(), &RemoteConnection::states, &context,
                         [this](const RemoteStateMessage &s) { states.append(s); });
        QObject::connect(device.connection(), &RemoteConnection::gone, &context,
                         [this](const QString &id) { gone.append(id); });
        listing = device.container().listen<RemoteConnection>(
            [this](const RemoteConnectionState *, const RemoteConnectionState &next) {
                for (const RemoteDevice &d : next.devices)
                    everListed.insert(d.id);
            });
    }
};

// Reads the id from the current state at each call. Inside a QTRY macro it is evaluated again on
// every retry, so an id that changes during sign-in or reconnection is picked up.
QString idOf(DeviceUnderTest &device) {
    return device.state().deviceId;
}

} // namespace

// The server and the signed-in users are shared by all tests, so a test that logs a user out must
// use a session of its own.
class TestRemoteDevices : public QObject {
    Q_OBJECT

    LocalServer m_server;
    UserModel m_ada;
    UserModel m_adaAgain;
    UserModel m_adaThird;
    UserModel m_bob;

    QString url() const { return m_server.baseUrl(); }

private slots:
    void initTestCase() {
        QVERIFY2(m_server.start(), qPrintable(m_server.errorText()));
        m_ada = signUpAndLogIn(url(), QStringLiteral("Ada"), QStringLiteral("ada@example.com"));
        // The same account with another session, so that two or three devices of one user can be
        // online at once.
        m_adaAgain = logInAgain(url(), m_ada);
        m_adaThird = logInAgain(url(), m_ada);
        m_bob = signUpAndLogIn(url(), QStringLiteral("Bob"), QStringLiteral("bob@example.com"));
        QVERIFY(!m_ada.token().isEmpty());
        QVERIFY(!m_adaAgain.token().isEmpty());
        // Different tokens show that the second login opened a new session instead of handing back
        // the first one.
        QVERIFY(m_ada.token() != m_adaAgain.token());
        QVERIFY(!m_bob.token().isEmpty());
    }

    void devicesOfOneAccountListEachOtherAndNoOtherAccount() {
        DeviceUnderTest a(url(), false), b(url(), false), c(url(), false);
        Ears aHears(a), bHears(b), cHears(c);
        a.signIn(m_ada);
        b.signIn(m_adaAgain);
        c.signIn(m_bob);

        QTRY_COMPARE(a.otherIds(), QStringList{idOf(b)});
        QTRY_COMPARE(b.otherIds(), QStringList{idOf(a)});
        // An empty list of other devices would also fit a client that has not connected yet.
        // Waiting for the connection and for c's own entry makes the next check meaningful.
        QTRY_VERIFY(c.state().connected && c.state().devices.size() == 1);
        QCOMPARE(c.otherIds(), QStringList());
        QCOMPARE(c.state().devices.first().id, idOf(c));

        // The server lists a device as it introduced itself.
        const RemoteDevice listedA = b.state().others().first();
        QCOMPARE(listedA.name, QSysInfo::machineHostName());
        QCOMPARE(listedA.platform, QStringLiteral("windows"));

        // Nothing crosses accounts: not a command sent to the other account's device, not
        // a state message. A command to b, sent last, shows that the server has passed on
        // everything a sent before it.
        a.connection()->sendCommand(idOf(c), RemoteAction::toggle);
        a.connection()->sendState({{QStringLiteral("playing"), true}});
        a.connection()->sendCommand(idOf(b), RemoteAction::sync);
        // Exactly one: the toggle was addressed to c, so b must hear only the sync.
        QTRY_COMPARE(bHears.commands.size(), 1);
        // b hearing the sync proves what the server has handled, but c has its own connection. The
        // pause gives a message wrongly sent to c time to arrive.
        QTest::qWait(100);
        QVERIFY(cHears.commands.isEmpty());
        QVERIFY(cHears.states.isEmpty());
        // b did get the state, so c's empty list is due to the account boundary and not to a state
        // that was never sent.
        QCOMPARE(bHears.states.size(), 1);

        // Checks the whole history rather than the final list: c's id must not have appeared at a
        // or b even briefly.
        QCOMPARE(aHears.everListed, (std::set<QString>{idOf(a), idOf(b)}));
        QCOMPARE(bHears.everListed, (std::set<QString>{idOf(a), idOf(b)}));
        QCOMPARE(cHears.everListed, std::set<QString>{idOf(c)});
    }

    void aCommandReachesTheOtherDeviceWithItsSender_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<std::optional<OrderedJsonObject>>("data");
        QTest::addColumn<QJsonObject>("received");

        // A command sent with no data arrives with an empty object, so receivers need not tell the
        // two apart.
        QTest::newRow("without data")
            << QString(RemoteAction::next) << std::optional<OrderedJsonObject>() << QJsonObject();
        // The position travels in milliseconds: seek(61'500) must arrive as position_ms 61500, or
        // 61.5 seconds.
        QTest::newRow("with data")
            << QString(RemoteAction::seek)
            << std::optional<OrderedJsonObject>(RemoteCommandData::seek(61'500))
            << QJsonObject{{QStringLiteral("position_ms"), 61'500}};
    }

    void aCommandReachesTheOtherDeviceWithItsSender() {
        QFETCH(QString, action);
        QFETCH(std::optional<OrderedJsonObject>, data);
        QFETCH(QJsonObject, received);

        DeviceUnderTest a(url(), false), b(url(), false);
        Ears aHears(a), bHears(b);
        a.signIn(m_ada);
        b.signIn(m_adaAgain);
        QTRY_COMPARE(a.otherIds(), QStringList{idOf(b)});

        a.connection()->sendCommand(idOf(b), action, data);
        QTRY_COMPARE(bHears.commands.size(), 1);
        // The call on a names only the target, yet b must learn who sent the command: the received
        // value carries a's id next to the action and the data.
        QCOMPARE(bHears.commands.first(), (RemoteCommand{idOf(a), action, received}));
        QVERIFY(aHears.commands.isEmpty());
    }

    void aDeviceThatLeavesClearsTheControllersChoice_data() {
        QTest::addColumn<bool>("programEnds"); // else the user logs out there
        QTest::newRow("the controlled device logs out") << false;
        QTest::newRow("the controlled device's program ends") << true;
    }

    void aDeviceThatLeavesClearsTheControllersChoice() {
        QFETCH(bool, programEnds);
        DeviceUnderTest a(url(), false);
        // Held by pointer so that one row can destroy the whole client in the middle of the test.
        auto b = std::make_unique<DeviceUnderTest>(url(), false);
        Ears aHears(a);
        auto keepMirror = a.container().observe<RemotePlayback>();
        a.signIn(m_ada);
        // A token of its own: logging out revokes it on the server, and the other tests
        // go on with the shared ones.
        b->signIn(logInAgain(url(), m_ada));
        QTRY_COMPARE(a.otherIds(), QStringList{idOf(*b)});
        // Copied while b exists, because after b.reset() the id can no longer be read from it.
        const QString bId = idOf(*b);
        // The choice comes before the state, since a state that arrives while no device is chosen
        // is ignored and the mirror would stay empty.
        a.container().holder<RemoteOutput>()->setDevice(bId);
        b->connection()->sendState({{QStringLiteral("playing"), true}});
        // The mirror has to be filled first, or finding it empty after the departure would prove
        // nothing.
        QTRY_VERIFY(a.container().read<RemotePlayback>().has_value());

        if (programEnds)
            b.reset();
        else
            b->logOut();

        QTRY_COMPARE(a.container().read<RemoteOutput>(), std::optional<QString>());
        // Not retried: once the choice is seen cleared, the mirror must already be empty, with no
        // moment where it shows a device that is no longer controlled.
        QVERIFY(!a.container().read<RemotePlayback>().has_value());
        QTRY_COMPARE(aHears.gone, QStringList{bId});
        QTRY_COMPARE(a.otherIds(), QStringList());
        QVERIFY(a.state().connected);
    }

    void theMirrorHoldsTheControlledDevicesLatestState_data() {
        // Steps: "control b", "control d", "control none" change a's choice; "b 100" has b
        // publish a state at position 100 (its song "s100"); "b bad" publishes one that
        // cannot be read. The mirror is "none" or the song and position it holds.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("mirror");

        QTest::newRow("the controlled device's state fills the mirror")
            << QStringList{"control b", "b 100"} << "s100 100";
        QTest::newRow("the latest state wins")
            << QStringList{"control b", "b 100", "b 200"} << "s200 200";
        QTest::newRow("another device's state is ignored")
            << QStringList{"control b", "d 100"} << "none";
        QTest::newRow("states are ignored while this device plays")
            << QStringList{"b 100", "d 200"} << "none";
        QTest::newRow("a state that cannot be read keeps the last one")
            << QStringList{"control b", "b 100", "b bad"} << "s100 100";
        QTest::newRow("a change of the choice clears the mirror")
            << QStringList{"control b", "b 100", "control d"} << "none";
        QTest::newRow("until the new device publishes")
            << QStringList{"control b", "b 100", "control d", "b 300", "d 400"} << "s400 400";
        QTest::newRow("taking playback back clears the mirror")
            << QStringList{"control b", "b 100", "control none"} << "none";
    }

    void theMirrorHoldsTheControlledDevicesLatestState() {
        QFETCH(QStringList, steps);
        QFETCH(QString, mirror);

        DeviceUnderTest a(url(), false), b(url(), false), d(url(), false);
        Ears aHears(a);
        auto keepMirror = a.container().observe<RemotePlayback>();
        a.signIn(m_ada);
        b.signIn(m_adaAgain);
        d.signIn(m_adaThird);
        // All three must see both peers before the first step, because the steps address devices
        // by id and rely on their states reaching a.
        QTRY_COMPARE(a.otherIds().size(), 2);
        QTRY_COMPARE(b.otherIds().size(), 2);
        QTRY_COMPARE(d.otherIds().size(), 2);

        // Maps the names used in the steps to devices. A misspelt name makes at() throw instead of
        // passing unnoticed.
        std::map<QString, DeviceUnderTest *> devices{{"b", &b}, {"d", &d}};
        for (const QString &step : steps) {
            const QStringList words = step.split(QLatin1Char(' '));
            if (words[0] == QLatin1String("control")) {
                a.container().holder<RemoteOutput>()->setDevice(
                    words[1] == QLatin1String("none")
                        ? std::nullopt
                        : std::optional<QString>(idOf(*devices.at(words[1]))));
                // A choice is made locally on a and sends nothing this loop has to wait for.
                continue;
            }
            DeviceUnderTest &sender = *devices.at(words[0]);
            // Text where a number belongs makes this the unreadable state of "b bad". Any other
            // step replaces the whole payload below.
            OrderedJsonObject payload{{QStringLiteral("position_ms"), QStringLiteral("soon")}};
            if (words[1] != QLatin1String("bad")) {
                payload = OrderedJsonObject{};
                // For "b 100" this builds song id "s100" at position_ms 100, which the mirror
                // column writes as "s100 100".
                payload.insert(QStringLiteral("song"),
                               OrderedJsonObject{
                                   {QStringLiteral("id"), QLatin1Char('s') + words[1]},
                                   {QStringLiteral("song_url"), QStringLiteral("/media/x.mp3")}});
                payload.insert(QStringLiteral("playing"), true);
                payload.insert(QStringLiteral("position_ms"), words[1].toInt());
            }
            // A command sent after the state reaches a after it: once a hears it, the
            // state has been through a's mirror.
            const qsizetype heard = aHears.commands.size();
            sender.connection()->sendState(payload);
            sender.connection()->sendCommand(idOf(a), RemoteAction::sync);
            // The list is never emptied, so the wait is for one more than before: with "b 100", "b
            // 200" the count goes from 0 to 1, then from 1 to 2.
            QTRY_COMPARE(aHears.commands.size(), heard + 1);
        }

        const auto &state = a.container().read<RemotePlayback>();
        const QString actual = state ? QStringLiteral("%1 %2")
                                           .arg(state->song ? state->song->id() : "no-song")
                                           .arg(state->positionMs)
                                     : QStringLiteral("none");
        QCOMPARE(actual, mirror);
    }

    void bothDevicesReconnectAfterARestartOfTheServer() {
        DeviceUnderTest a(url()), b(url());
        auto keepOutput = a.container().observe<RemoteOutput>();
        a.signIn(m_ada);
        b.signIn(m_adaAgain);
        QTRY_COMPARE(a.otherIds(), QStringList{idOf(b)});
        QTRY_COMPARE(b.otherIds(), QStringList{idOf(a)});
        // Gives the loss of the connection a choice to clear; without it the later check for an
        // empty output would pass trivially.
        a.container().holder<RemoteOutput>()->setDevice(idOf(b));

        m_server.stop();
        QTRY_VERIFY(!a.state().connected && !b.state().connected);
        // The list is emptied together with the connected flag, so no stale device can be offered
        // while offline.
        QVERIFY(a.state().devices.isEmpty());
        // Losing a's own connection clears the choice too, although no message about b leaving can
        // arrive any more.
        QCOMPARE(a.container().read<RemoteOutput>(), std::optional<QString>());
        // The first loss after an open waits one second.
        QCOMPARE(a.timers->running(false), QList<qint64>{1000});
        QCOMPARE(b.timers->running(false), QList<qint64>{1000});

        // The devices keep the address and the sessions they started with, so the server has to
        // come back under the same address and still accept their tokens.
        QVERIFY2(m_server.restart(), qPrintable(m_server.errorText()));
        // Fired only once the server is up again, since an earlier attempt would fail and schedule
        // another wait.
        QVERIFY(a.timers->fire(false));
        QVERIFY(b.timers->fire(false));
        QTRY_COMPARE(a.otherIds(), QStringList{idOf(b)});
        QTRY_COMPARE(b.otherIds(), QStringList{idOf(a)});
        QVERIFY(a.state().connected && b.state().connected);
        // A successful reconnection leaves no retry pending that could later disturb the open
        // connection.
        QVERIFY(a.timers->running(false).isEmpty());
    }
};

OSTREL_TEST_MAIN(TestRemoteDevices)
#include "tst_remote_devices.moc"
