// The devices panel: what its rows and note say for each state of the channel, and the
// real QML view on a device whose channel a scripted server drives. With
// OSTREL_SCREENSHOT_DIR set, it saves the view in its three states.
#include "remote_device_fixture.h"

#include "app/startup.h"
#include "features/remote/model/remote_message_decoder.h"
#include "features/remote/view/devices_panel.h"
#include "features/remote/viewmodel/remote_output_viewmodel.h"
#include "support/test_suite.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTest>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// Builds a device from JSON, so a case can leave fields out and check what the panel shows for
// them. Text that doesn't parse gives an empty object rather than an error.
RemoteDevice device(const char *json) {
    return RemoteDevice::fromMap(QJsonDocument::fromJson(json).object());
}

// One row as text: icon, name, subtitle, device id ("-" for this device), "*" when selected.
QStringList describe(const QList<DeviceRow> &rows) {
    QStringList lines;
    for (const DeviceRow &row : rows)
        lines << QStringLiteral("%1|%2|%3|%4%5")
                     .arg(row.icon, row.name, row.subtitle, row.deviceId.value_or("-"),
                          row.selected ? "*" : "");
    return lines;
}

const QString kNotConnected =
    QStringLiteral("Not connected to the server, other devices are not available.");
const QString kAlone = QStringLiteral("No other device is signed in. Open the app on another "
                                      "device with the same account to play there.");

// Each entry is the JSON text of one device. They are parsed and wrapped in one "devices" message,
// in the given order, and the result is a complete frame ready for ChannelDouble::send().
QByteArray devicesFrame(const QList<QByteArray> &entries) {
    QJsonArray list;
    for (const QByteArray &entry : entries)
        list.append(QJsonDocument::fromJson(entry).object());
    return ChannelDouble::textFrame(
        QString::fromUtf8(QJsonDocument(QJsonObject{{"type", "devices"}, {"devices", list}})
                              .toJson(QJsonDocument::Compact)));
}

// The panel in a window of its own, on the device's container.
struct PanelScene {
    explicit PanelScene(StateContainer &container) {
        // The container and the import path come before the component, because compiling resolves
        // `import Ostrel` and create() already evaluates the panel's bindings.
        container.attachTo(&engine);
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\n"
                          "import Ostrel\n"
                          "Rectangle {\n"
                          "    width: 420; height: 330\n"
                          "    color: AppTheme.background\n"
                          "    Devices { objectName: \"devices\"; x: 16; y: 16; width: 388 }\n"
                          "}\n",
                          QUrl());
        // If the QML fails to load, root stays null and the errors are logged. Tests therefore
        // check scene.root before they use the scene.
        root.reset(qobject_cast<QQuickItem *>(component.create()));
        if (!root)
            qWarning() << component.errors();
        window.resize(420, 330);
        // An item made by a component belongs to no window until it gets a visual parent. That
        // parent doesn't own it; `root` still does.
        if (root)
            root->setParentItem(window.contentItem());
        window.show();
    }

    // Searches the visual tree: the rows a Repeater makes are not QObject children.
    static QQuickItem *findIn(QQuickItem *item, const QString &name) {
        // Accepting null lets find() run without a root and lets lookups be nested.
        if (!item)
            return nullptr;
        if (item->objectName() == name)
            return item;
        for (QQuickItem *child : item->childItems())
            if (QQuickItem *found = findIn(child, name))
                return found;
        return nullptr;
    }
    QQuickItem *find(const QString &name) const { return findIn(root.get(), name); }
    // The rows that exist as items, shown or made ahead of showing.
    int madeRows() const {
        int made = 0;
        // A std::function, since the lambda has to call itself. The parts inside a row, such as
        // deviceName and deviceIcon, don't match the prefix and so aren't counted.
        const std::function<void(QQuickItem *)> count = [&](QQuickItem *item) {
            if (item->objectName().startsWith(QLatin1String("deviceRow")))
                ++made;
            for (QQuickItem *child : item->childItems())
                count(child);
        };
        if (root)
            count(root.get());
        return made;
    }
    QString focusedName() const {
        QQuickItem *item = window.activeFocusItem();
        return item ? item->objectName() : QString();
    }
    // Rows as "name|subtitle|icon", with "*" for the row shown selected (accent and check).
    QStringList rows() const {
        QStringList lines;
        // Stops at the first index that has no item. Once a long list has scrolled row 0 away, the
        // result is empty even though later rows are on screen.
        for (int i = 0;; ++i) {
            QQuickItem *row = find(QStringLiteral("deviceRow%1").arg(i));
            if (!row)
                break;
            const auto part = [row](const char *name) {
                return findIn(row, QString::fromLatin1(name));
            };
            // The star needs the accent colour on both name and icon as well as a visible check
            // mark, so a row that is only partly styled as selected reads as not selected and
            // fails the comparison.
            const bool accent =
                part("deviceName")->property("color").value<QColor>() == QColor("#4FACFE") &&
                part("deviceIcon")->property("color").value<QColor>() == QColor("#4FACFE");
            lines << QStringLiteral("%1|%2|%3%4")
                         .arg(part("deviceName")->property("text").toString(),
                              part("deviceSubtitle")->property("text").toString(),
                              part("deviceIcon")->property("text").toString(),
                              accent && part("selectedMark")->isVisible() ? "*" : "");
        }
        return lines;
    }
    QString note() const {
        QQuickItem *label = find(QStringLiteral("devicesNote"));
        // A missing label and a hidden one both give an empty string, so an empty note means that
        // nothing is shown.
        return label && label->isVisible() ? label->property("text").toString() : QString();
    }
    // Clicks a row once the column has laid it out below the rows before it.
    void clickRow(int index) {
        QQuickItem *row = find(QStringLiteral("deviceRow%1").arg(index));
        // A failed check returns from this helper only; the calling test is marked as failed but
        // carries on.
        QVERIFY(row);
        // Before the layout has run, new rows may still lie at the top, and a click would hit the
        // wrong one. With rows 50 high, row 2 has to reach y = 100 first; row 0 passes at once.
        QTRY_VERIFY(row->y() >= index * row->height());
        const QPointF centre = row->mapToScene(QPointF(row->width() / 2, row->height() / 2));
        QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
    void screenshot(const QString &fileName) {
        const QString folder = qEnvironmentVariable("OSTREL_SCREENSHOT_DIR");
        // Without the variable the method returns before the wait, so ordinary runs lose no time.
        if (folder.isEmpty())
            return;
        // Gives the window time to draw the new state before it is grabbed.
        QTest::qWait(600);
        QDir().mkpath(folder);
        QVERIFY(window.grabWindow().save(folder + u'/' + fileName));
    }

    // Members are destroyed in reverse order: first the item tree, then the window that shows it,
    // and last the engine that the items' bindings depend on.
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;
};

} // namespace

// The first two tests check the row content and the list model without a window; the other two
// drive the real view through a ChannelDouble, with network, container and QML all running on one
// event loop.
class TestDevicesPanel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // Has to come before any QML that loads Qt Quick Controls, because the style can't be
        // changed after that.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        loadBundledFonts();
    }

    void content_data() {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QList<RemoteDevice>>("devices");
        QTest::addColumn<QString>("controlled"); // empty: this device plays
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("note");

        // The row for this device without its selection mark; cases append "*" when it is the one
        // that plays.
        const QString here = "laptop|This device|host|-";
        QTest::newRow("not connected") << false << QList<RemoteDevice>{} << QString()
                                       << QStringList{here + "*"} << kNotConnected;
        // The entry's id "me" equals the own id that content() passes in, so it is filtered out
        // and no other device remains.
        QTest::newRow("alone: the server lists only this device")
            << true << QList<RemoteDevice>{device(R"({"id":"me","name":"Here"})")} << QString()
            << QStringList{here + "*"} << kAlone;
        // Covers the fallbacks too: the unlisted platform "tizen" and a missing platform both get
        // devices_other, and a missing name becomes "Unknown device". With others present the note
        // is empty.
        QTest::newRow("others in the server's order, this device's entry left out")
            << true
            << QList<RemoteDevice>{device(R"({"id":"p","name":"Pixel","platform":"android"})"),
                                   device(R"({"id":"me","name":"Here","platform":"windows"})"),
                                   device(R"({"id":"i","name":"iPad","platform":"ios"})"),
                                   device(R"({"id":"m","name":"Mac","platform":"macos"})"),
                                   device(R"({"id":"l","name":"Box","platform":"linux"})"),
                                   device(R"({"id":"w","name":"Browser","platform":"web"})"),
                                   device(R"({"id":"t","name":"TV","platform":"tizen"})"),
                                   device(R"({"id":"x"})")}
            << QString()
            << QStringList{here + "*",
                           "smartphone|Pixel|Control this device|p",
                           "smartphone|iPad|Control this device|i",
                           "laptop|Mac|Control this device|m",
                           "laptop|Box|Control this device|l",
                           "language|Browser|Control this device|w",
                           "devices_other|TV|Control this device|t",
                           "devices_other|Unknown device|Control this device|x"}
            << QString();
        // The list has no entry for "me", yet the row for this device is still first: it doesn't
        // come from the server's list. It also loses its star, as only one row is selected.
        QTest::newRow("the controlled device is the selected row")
            << true
            << QList<RemoteDevice>{device(R"({"id":"b","name":"B","platform":"ios"})"),
                                   device(R"({"id":"c","name":"C","platform":"web"})")}
            << "c"
            << QStringList{here, "smartphone|B|Control this device|b",
                           "language|C|Control this device|c*"}
            << QString();
    }

    void content() {
        QFETCH(bool, connected);
        QFETCH(QList<RemoteDevice>, devices);
        QFETCH(QString, controlled);
        QFETCH(QStringList, rows);
        QFETCH(QString, note);
        // The own id is fixed to "me", which the entries in content_data() rely on.
        const RemoteConnectionState state(connected, QStringLiteral("me"), devices);
        const DevicesPanelContent content = devicesPanelContent(
            state, controlled.isEmpty() ? std::nullopt : std::optional<QString>(controlled),
            QStringLiteral("host"));
        QCOMPARE(describe(content.rows), rows);
        QCOMPARE(content.note, note);
    }

    void modelKeepsRowsWhenOnlyTheSelectionMoves() {
        DeviceListModel model;
        // Checks the model's signals and indexes on every change and reports a broken rule as a
        // test failure.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        const RemoteConnectionState state(
            true, QStringLiteral("me"),
            {device(R"({"id":"b","name":"B"})"), device(R"({"id":"c","name":"C"})")});
        model.setRows(devicesPanelContent(state, std::nullopt, "h").rows);
        // The spies start after the first fill, so they count only what the later setRows() calls
        // cause.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        // The same three rows with the selection moved from row 0 to row 2: one dataChanged for
        // each of these and none for row 1. A reset here would make a view rebuild its rows.
        model.setRows(devicesPanelContent(state, QStringLiteral("c"), "h").rows);
        QCOMPARE(resets.size(), 0);
        QCOMPARE(changes.size(), 2); // this device's row and C's
        QCOMPARE(model.data(model.index(2), DeviceListModel::SelectedRole).toBool(), true);
        QCOMPARE(model.data(model.index(2), DeviceListModel::DeviceIdRole).toString(), "c");
        // This device has no id, which the model hands out as an empty string.
        QCOMPARE(model.data(model.index(0), DeviceListModel::DeviceIdRole).toString(), "");

        // Going from three rows to one does change the structure, and here a single reset is
        // expected.
        model.setRows(devicesPanelContent(state.copyWith(std::nullopt, QList<RemoteDevice>{}),
                                          std::nullopt, "h")
                          .rows);
        QCOMPARE(resets.size(), 1);
        QCOMPARE(model.rowCount(), 1);
    }

    // Not connected, alone, with others; then a tap selects a device and its leaving
    // selects this device again.
    void viewFollowsTheChannel() {
        // The order of these locals matters: the scene goes away before the container it shows,
        // and the server outlives the client connected to it.
        ChannelDouble server;
        QVERIFY(server.listen());
        DeviceUnderTest phone(server.baseUrl());
        // Held to the end of the test so that the chosen output keeps a listener, as the fixture
        // does for the connection.
        auto keepOutput = phone.container().observe<RemoteOutput>();
        PanelScene scene(phone.container());
        QVERIFY(scene.root);
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
        // The subtitle is the name of the machine that runs the test, so the expected text is
        // worked out at run time.
        const QString here =
            QStringLiteral("This device|") + QSysInfo::machineHostName() + "|laptop";

        // Nobody is signed in yet, so the panel shows its state without a connection.
        QCOMPARE(scene.rows(), QStringList{here + "*"});
        QCOMPARE(scene.note(), kNotConnected);
        scene.screenshot(QStringLiteral("devices-not-connected.png"));

        phone.signIn(QStringLiteral("t"));
        // The server answers the handshake by itself, but only as events run, hence the retrying
        // check. Once connected, peer(0) exists.
        QTRY_VERIFY(phone.state().connected);
        // The own id is known only at run time, and the entry must carry it for the panel to
        // recognise this device and leave it out.
        const QByteArray own = QStringLiteral(R"({"id":"%1","name":"Here","platform":"windows"})")
                                   .arg(phone.state().deviceId)
                                   .toUtf8();
        server.send(server.peer(0), devicesFrame({own}));
        // The rows look the same before and after this frame, so they can't show that it arrived.
        // The state and the note are waited for first, and only then are the rows compared.
        QTRY_COMPARE(phone.state().devices.size(), 1);
        QTRY_COMPARE(scene.note(), kAlone);
        QCOMPARE(scene.rows(), QStringList{here + "*"});
        scene.screenshot(QStringLiteral("devices-alone.png"));

        // The own entry sits between the two others, so leaving it out must go by id and not by
        // position.
        server.send(server.peer(0),
                    devicesFrame({R"({"id":"b","name":"Ada iPhone","platform":"ios"})", own,
                                  R"({"id":"c","platform":"web"})"}));
        QTRY_COMPARE(scene.rows(),
                     (QStringList{here + "*", "Ada iPhone|Control this device|smartphone",
                                  "Unknown device|Control this device|language"}));
        QCOMPARE(scene.note(), QString());

        // Row 0 is this device, so row 1 is "b". The tap has to reach the container first, and the
        // star then moves in the view.
        scene.clickRow(1);
        QTRY_COMPARE(phone.container().read<RemoteOutput>(),
                     std::optional<QString>(QStringLiteral("b")));
        QTRY_COMPARE(scene.rows(), (QStringList{here, "Ada iPhone|Control this device|smartphone*",
                                                "Unknown device|Control this device|language"}));
        scene.screenshot(QStringLiteral("devices-others.png"));

        // The two frames arrive in the order sent. The last comparison covers both effects with no
        // further tap: the row of "b" is gone and the star is back on this device.
        server.send(server.peer(0), ChannelDouble::textFrame(R"({"type":"gone","device":"b"})"));
        server.send(server.peer(0), devicesFrame({own, R"({"id":"c","platform":"web"})"}));
        QTRY_COMPARE(scene.rows(),
                     (QStringList{here + "*", "Unknown device|Control this device|language"}));
    }

    // An account that lists 10,000 devices: the list keeps its bound, the view makes only
    // the rows it shows, and every kept row is still reached with the keyboard and chosen.
    void aLongListMakesOnlyTheRowsShown() {
        ChannelDouble server;
        QVERIFY(server.listen());
        DeviceUnderTest phone(server.baseUrl());
        auto keepOutput = phone.container().observe<RemoteOutput>();
        PanelScene scene(phone.container());
        QVERIFY(scene.root);
        // Key events and focus need an active window; being exposed is not enough for the Tab
        // steps below.
        scene.window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&scene.window));
        phone.signIn(QStringLiteral("t"));
        QTRY_VERIFY(phone.state().connected);

        QList<QByteArray> entries;
        // The ids run from d0 to d9999 and none is the own id, so every entry kept counts as
        // another device.
        for (int i = 0; i < 10000; ++i)
            entries << QStringLiteral(R"({"id":"d%1","name":"Device %1","platform":"linux"})")
                           .arg(i)
                           .toUtf8();
        server.send(server.peer(0), devicesFrame(entries));
        QTRY_COMPARE(phone.state().devices.size(), kMaxListedDevices);
        // Row 0 is this device, so row i shows d(i - 1) and the last row, rows - 1, shows d(rows -
        // 2).
        const int rows = int(kMaxListedDevices) + 1; // and this device
        QTRY_VERIFY(scene.find(QStringLiteral("deviceRow1")));
        // A screenful and the view's look-ahead, not one item per device.
        constexpr int kScreenful = 20;
        QVERIFY2(scene.madeRows() <= kScreenful, qPrintable(QString::number(scene.madeRows())));

        // Tab walks every row in order, each one scrolled into view as it takes the focus.
        QQuickItem *first = scene.find(QStringLiteral("deviceRow0"));
        QVERIFY(first);
        first->forceActiveFocus(Qt::TabFocusReason);
        QCOMPARE(scene.focusedName(), QStringLiteral("deviceRow0"));
        // The bound is checked at each step, so rows left behind have to be released; if they
        // piled up, the count would pass 20 on the way down.
        for (int i = 1; i < rows; ++i) {
            QTest::keyClick(&scene.window, Qt::Key_Tab);
            QCOMPARE(scene.focusedName(), QStringLiteral("deviceRow%1").arg(i));
            QVERIFY2(
                scene.madeRows() <= kScreenful,
                qPrintable(QStringLiteral("%1 rows made at row %2").arg(scene.madeRows()).arg(i)));
        }
        QCOMPARE(scene.rows(), QStringList()); // row 0 has scrolled out and is gone
        // One step back and one forward check both directions at the end of the list and leave the
        // focus on the last row for Return.
        QTest::keyClick(&scene.window, Qt::Key_Backtab);
        QCOMPARE(scene.focusedName(), QStringLiteral("deviceRow%1").arg(rows - 2));
        QTest::keyClick(&scene.window, Qt::Key_Tab);

        QTest::keyClick(&scene.window, Qt::Key_Return);
        QTRY_COMPARE(phone.container().read<RemoteOutput>(),
                     std::optional<QString>(QStringLiteral("d%1").arg(rows - 2)));
        // Looked up again after the scrolling, because a row's item exists only while it is near
        // the visible part.
        QQuickItem *last = scene.find(QStringLiteral("deviceRow%1").arg(rows - 1));
        QVERIFY(last);
        QTRY_VERIFY(PanelScene::findIn(last, QStringLiteral("selectedMark"))->isVisible());

        // Back at the top by Shift+Tab, and a tap there plays here again.
        for (int i = rows - 2; i >= 0; --i)
            QTest::keyClick(&scene.window, Qt::Key_Backtab);
        // The loop presses Backtab rows - 1 times, exactly the distance from the last row to row
        // 0.
        QCOMPARE(scene.focusedName(), QStringLiteral("deviceRow0"));
        scene.clickRow(0);
        // An empty optional means that no other device is controlled.
        QTRY_COMPARE(phone.container().read<RemoteOutput>(), std::optional<QString>());
    }
};

// The class with Q_OBJECT is defined in this .cpp, so its .moc file has to be included after it;
// without that the link would lack its meta-object.
OSTREL_TEST_MAIN(TestDevicesPanel)

#include "tst_devices_panel.moc"
