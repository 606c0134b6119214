/*
 * Checks which typed message decodeRemoteMessage makes from a frame, which frames it ignores and
 * which it rejects with an exception. describe() flattens the result, or the exception's text,
 * into one line; the table pairs a JSON text with that line and frames() compares the two. Binary
 * frames get a test of their own because the table's input column holds QString.
 */
#include "features/remote/model/remote_message_decoder.h"
#include "support/test_suite.h"

#include <QJsonDocument>
#include <QTest>

using namespace ostrel;

namespace {

// A decoded message as one line of text, so that a table can say what it expects.
QString describe(const RemoteFrame &frame) {
    // Turning an exception into text lets the rows for rejected frames go through the same
    // comparison as the others.
    try {
        const RemoteServerMessage message = decodeRemoteMessage(frame);
        // get_if gives null unless the variant holds that alternative, so at most one of the
        // branches below is taken.
        if (const auto *devices = std::get_if<QList<RemoteDevice>>(&message)) {
            QStringList entries;
            for (const RemoteDevice &device : *devices)
                entries << device.id + u'/' + device.name + u'/' + device.platform;
            // An empty list joins to nothing, which leaves "devices " with its trailing space, as
            // the row for the empty list expects.
            return QStringLiteral("devices ") + entries.join(u',');
        }
        if (const auto *command = std::get_if<RemoteCommand>(&message))
            return QStringLiteral("command %1 %2 %3")
                .arg(
                    command->from, command->action,
                    QString::fromUtf8(QJsonDocument(command->data).toJson(QJsonDocument::Compact)));
        if (const auto *state = std::get_if<RemoteStateMessage>(&message))
            return QStringLiteral("state %1 %2")
                .arg(state->from,
                     QString::fromUtf8(QJsonDocument(state->data).toJson(QJsonDocument::Compact)));
        if (const auto *gone = std::get_if<RemoteGone>(&message))
            return QStringLiteral("gone ") + gone->deviceId;
        return QStringLiteral("ignored");
    } catch (const std::exception &error) {
        return QStringLiteral("error: ") + QString::fromUtf8(error.what());
    }
}

} // namespace

class TestRemoteMessageDecoder : public QObject {
    Q_OBJECT
private slots:
    void frames_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("decoded");

        // Device b has a null name and no platform at all: the name falls back to "Unknown
        // device", the platform to an empty text, hence "b/Unknown device/".
        QTest::newRow("devices with defaults for missing and null fields")
            << R"({"type":"devices","devices":[{"id":"a","name":"Desk","platform":"android"},{"id":"b","name":null}]})"
            << "devices a/Desk/android,b/Unknown device/";
        QTest::newRow("an empty device list") << R"({"type":"devices","devices":[]})"
                                              << "devices ";
        // An id of the wrong type is not converted to "7" and gets no default; it makes the
        // message fail.
        QTest::newRow("a device id that is a number")
            << R"({"type":"devices","devices":[{"id":7}]})"
            << "error: Expected \"id\" to be a text, got a number";
        QTest::newRow("devices that are no list") << R"({"type":"devices","devices":{}})"
                                                  << "error: \"devices\" is not a list";
        QTest::newRow("a device that is no object") << R"({"type":"devices","devices":[1]})"
                                                    << "error: a device is not an object";
        QTest::newRow("a command keeps its data")
            << R"({"type":"command","from":"a","action":"seek","data":{"position_ms":1500}})"
            << R"(command a seek {"position_ms":1500})";
        // The command still decodes, with {} in place of the array, while a bad sender or action
        // in the rows below is an error.
        QTest::newRow("a command whose data is no object has empty data")
            << R"({"type":"command","from":"a","action":"toggle","data":[1]})"
            << "command a toggle {}";
        QTest::newRow("a command without sender") << R"({"type":"command","action":"next"})"
                                                  << "error: the \"from\" of a command is not text";
        QTest::newRow("a command whose action is a number")
            << R"({"type":"command","from":"a","action":2})"
            << "error: the \"action\" of a command is not text";
        QTest::newRow("a state") << R"({"type":"state","from":"b","data":{"playing":true}})"
                                 << R"(state b {"playing":true})";
        QTest::newRow("a state without sender")
            << R"({"type":"state","data":{}})"
            << "error: the \"from\" of a state message is not text";
        QTest::newRow("gone") << R"({"type":"gone","device":"c"})"
                              << "gone c";
        QTest::newRow("gone without a device")
            << R"({"type":"gone"})"
            << "error: the \"device\" of a gone message is not text";
        QTest::newRow("an unknown type") << R"({"type":"weather"})"
                                         << "ignored";
        // A type that is not text counts as unknown and raises no error, unlike an action that is
        // a number.
        QTest::newRow("a numeric type") << R"({"type":1})"
                                        << "ignored";
        // The outermost value has to be an object; the valid gone message inside the list is not
        // looked for.
        QTest::newRow("a list") << R"([{"type":"gone","device":"c"}])"
                                << "ignored";
        QTest::newRow("a number") << "42"
                                  << "ignored";
        QTest::newRow("text that is not JSON") << "devices please"
                                               << "error: illegal value at offset 1";
        // A list keeps a sane number of devices, in order; the rest are not even read.
        const auto deviceList = [](int count, const QString &after) {
            QStringList entries;
            QStringList described;
            for (int i = 0; i < count; ++i) {
                entries << QStringLiteral(R"({"id":"d%1","name":"D","platform":"linux"})").arg(i);
                // The JSON gets every entry, but the expected text stops at the bound: with a
                // count of 100,000 only d0 up to the entry before kMaxListedDevices is described.
                if (i < kMaxListedDevices)
                    described << QStringLiteral("d%1/D/linux").arg(i);
            }
            // The extra entry is raw JSON placed behind the last device. With a full list, the 7
            // sits just past the bound; if it were read, the message would fail with "a device is
            // not an object".
            if (!after.isEmpty())
                entries << after;
            return std::pair(
                QStringLiteral(R"({"type":"devices","devices":[%1]})").arg(entries.join(u',')),
                QStringLiteral("devices ") + described.join(u','));
        };
        for (const auto &[name, list] :
             {std::pair("devices at the bound", deviceList(int(kMaxListedDevices), QString())),
              std::pair("100,000 devices", deviceList(100000, QString())),
              std::pair("no object after the bound",
                        deviceList(int(kMaxListedDevices), QStringLiteral("7")))})
            QTest::newRow(name) << list.first << list.second;
        const QString longName(300, u'n');
        // Of 300 characters 199 are kept and U+2026 is added, so the result is 200 characters
        // long. The final slash is followed by the empty platform.
        QTest::newRow("a long device name is cut")
            << QStringLiteral(R"({"type":"devices","devices":[{"id":"a","name":"%1"}]})")
                   .arg(longName)
            << QStringLiteral("devices a/%1%2/").arg(QString(199, u'n'), QChar(0x2026));
        // arg() puts a real NUL into the JSON text. There are 49 characters before it, so its
        // offset counted from zero is 49.
        QTest::newRow("a raw NUL in a device name")
            << QStringLiteral(R"({"type":"devices","devices":[{"id":"a","name":"De%1sk"}]})")
                   .arg(QChar(0))
            << "error: control character at offset 49";
        // In the raw literal the escape stays six characters long, and the JSON reader turns it
        // into one NUL. The expected text gets its NUL through arg(), because a plain C string
        // would end there.
        QTest::newRow("an escaped NUL is a character like any other")
            << R"({"type":"gone","device":"c\u0000d"})"
            << QStringLiteral("gone c%1d").arg(QChar(0));
    }

    void frames() {
        QFETCH(QString, text);
        QFETCH(QString, decoded);
        QCOMPARE(describe(text), decoded);
    }

    // The same JSON decodes to "gone c" as text in the table above, so the refusal depends on the
    // kind of frame and not on its content.
    void aBinaryFrameIsRefused() {
        QCOMPARE(describe(QByteArray(R"({"type":"gone","device":"c"})")),
                 QStringLiteral("error: a binary frame where a text message was expected"));
    }
};

OSTREL_TEST_GUILESS_MAIN(TestRemoteMessageDecoder)
#include "tst_remote_message_decoder.moc"
