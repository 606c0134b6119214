// How a received command's data is read: one row per rule, including the values of
// the wrong type that make the command fail.
#include "features/remote/model/remote_command_reading.h"
#include "support/test_suite.h"

#include <QJsonDocument>
#include <QTest>

using namespace ostrel;

namespace {

QJsonObject object(const char *json) {
    // Bad JSON gives a null document and object() then an empty object, so a typo in a row would
    // read like its "missing" case and not fail by itself.
    return QJsonDocument::fromJson(json).object();
}

const QString kBase = QStringLiteral("http://host");

// What a reader gave, as text: its value, or "fails" when it threw.
template <class Read> QString outcome(Read read) {
    // Both error types become the same text, so a row says that reading fails but not with which
    // of them. An exception of another type passes through and fails the test.
    try {
        return read();
    } catch (const RemoteCommandError &) {
        return QStringLiteral("fails");
    } catch (const DataFormatError &) {
        return QStringLiteral("fails");
    }
}

// Keeps "no value" apart from zero: a seek without a position gives "none", one to -5000 gives
// "0".
QString optionalText(const std::optional<qint64> &value) {
    return value ? QString::number(*value) : QStringLiteral("none");
}

} // namespace

class TestRemoteCommandReading : public QObject {
    Q_OBJECT
private slots:
    void playQueue_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("expected"); // song ids, or "fails"

        QTest::newRow("songs in order")
            << QByteArray(R"({"queue":[{"id":"a"},{"id":"b"}]})") << "a,b";
        QTest::newRow("elements that are no song objects are left out")
            << QByteArray(R"({"queue":[1,{"id":"a"},"b",null,[],{"id":"c"}]})") << "a,c";
        // The fallback depends on what is left after dropping, not on the length of the list:
        // three elements, none of them an object, end like an empty list.
        QTest::newRow("no song object at all: the received song alone")
            << QByteArray(R"({"queue":[1,"x",null]})") << "s";
        QTest::newRow("an empty list: the received song alone")
            << QByteArray(R"({"queue":[]})") << "s";
        QTest::newRow("missing") << QByteArray(R"({})") << "s";
        QTest::newRow("null") << QByteArray(R"({"queue":null})") << "s";
        // Null counts as missing, but an object or a text in the place of the list is an error and
        // does not fall back to the received song.
        QTest::newRow("an object is no list") << QByteArray(R"({"queue":{"id":"a"}})") << "fails";
        QTest::newRow("a text is no list") << QByteArray(R"({"queue":"a,b"})") << "fails";
        // Unlike a number or a text, {"id":7} is an object and so is not skipped: its id of the
        // wrong type makes the whole queue fail.
        QTest::newRow("a song object that cannot be read")
            << QByteArray(R"({"queue":[{"id":7}]})") << "fails";
    }

    void playQueue() {
        QFETCH(QByteArray, data);
        QFETCH(QString, expected);
        // The id s occurs in no row's data, so "s" in a result can only mean the fallback.
        const SongModel received = SongModel::fromMap(object(R"({"id":"s"})"), kBase);
        QCOMPARE(outcome([&] {
                     QStringList ids;
                     for (const SongModel &song :
                          RemoteCommandReading::playQueue(object(data), received, kBase))
                         ids << song.id();
                     return ids.join(QLatin1Char(','));
                 }),
                 expected);
    }

    // Each row gives one object to three readers, and each judges its own field alone: a row
    // without position_ms still has its volume read.
    void numbers_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("playPosition");
        QTest::addColumn<QString>("seekPosition");
        QTest::addColumn<QString>("volume");

        QTest::newRow("whole numbers")
            << QByteArray(R"({"position_ms":83500,"value":1})") << "83500"
            << "83500"
            << "1";
        // 1234.5 lies half way and goes up to 1235; the volume is not rounded and keeps its 0.25.
        QTest::newRow("rounded to the nearest integer")
            << QByteArray(R"({"position_ms":1234.5,"value":0.25})") << "1235"
            << "1235"
            << "0.25";
        QTest::newRow("missing") << QByteArray(R"({})") << "0"
                                 << "none"
                                 << "none";
        QTest::newRow("null") << QByteArray(R"({"position_ms":null,"value":null})") << "0"
                              << "none"
                              << "none";
        QTest::newRow("volume above one is one") << QByteArray(R"({"value":1.7})") << "0"
                                                 << "none"
                                                 << "1";
        QTest::newRow("volume below zero is zero") << QByteArray(R"({"value":-0.2})") << "0"
                                                   << "none"
                                                   << "0";
        // Only the seek is held at zero. playPositionMs hands on -5000 as it came, so its caller
        // has to reckon with a negative position.
        QTest::newRow("a seek before the start is the start")
            << QByteArray(R"({"position_ms":-5000})") << "-5000"
            << "0"
            << "none";
        QTest::newRow("text where a number must be")
            << QByteArray(R"({"position_ms":"1000","value":"0.5"})") << "fails"
            << "fails"
            << "fails";
        QTest::newRow("a boolean where a number must be")
            << QByteArray(R"({"position_ms":true,"value":false})") << "fails"
            << "fails"
            << "fails";
        // 1e300 fits no qint64, and converting such a double is undefined in C++. Both position
        // readers therefore fail, even the seek, which clamps a negative value.
        QTest::newRow("beyond any position") << QByteArray(R"({"position_ms":1e300})") << "fails"
                                             << "fails"
                                             << "none";
    }

    void numbers() {
        QFETCH(QByteArray, data);
        QFETCH(QString, playPosition);
        QFETCH(QString, seekPosition);
        QFETCH(QString, volume);
        const QJsonObject map = object(data);
        QCOMPARE(
            outcome([&] { return QString::number(RemoteCommandReading::playPositionMs(map)); }),
            playPosition);
        QCOMPARE(outcome([&] { return optionalText(RemoteCommandReading::seekPositionMs(map)); }),
                 seekPosition);
        QCOMPARE(outcome([&] {
                     const auto value = RemoteCommandReading::volume(map);
                     return value ? QString::number(*value) : QStringLiteral("none");
                 }),
                 volume);
    }

    // Shuffle and repeat share the key "value", so each row is read as both. Of these values only
    // the boolean true turns shuffle on, and only the exact texts all and one select a repeat
    // mode; the rest give false and off.
    void flags_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("shuffle");
        QTest::addColumn<QString>("repeat");

        QTest::newRow("boolean true, a known name")
            << QByteArray(R"({"value":true})") << true << "off";
        QTest::newRow("the text true is not true")
            << QByteArray(R"({"value":"true"})") << false << "off";
        QTest::newRow("all") << QByteArray(R"({"value":"all"})") << false << "all";
        QTest::newRow("one") << QByteArray(R"({"value":"one"})") << false << "one";
        QTest::newRow("a name of no mode") << QByteArray(R"({"value":"ONE"})") << false << "off";
        QTest::newRow("a number") << QByteArray(R"({"value":1})") << false << "off";
        QTest::newRow("missing") << QByteArray(R"({})") << false << "off";
    }

    void flags() {
        QFETCH(QByteArray, data);
        QFETCH(bool, shuffle);
        QFETCH(QString, repeat);
        // There is no outcome() around these calls: both readers are expected to return for a
        // value of the wrong type too, and a throw fails the row.
        QCOMPARE(RemoteCommandReading::shuffle(object(data)), shuffle);
        QCOMPARE(RemoteCommandReading::repeatName(object(data)), repeat);
    }

    void songFrom_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("expected");

        QTest::newRow("an object") << QByteArray(R"({"song":{"id":"a"}})") << "a";
        QTest::newRow("missing") << QByteArray(R"({})") << "none";
        QTest::newRow("a text") << QByteArray(R"({"song":"a"})") << "none";
        QTest::newRow("a list") << QByteArray(R"({"song":[{"id":"a"}]})") << "none";
        QTest::newRow("an object that cannot be read")
            << QByteArray(R"({"song":{"id":1}})") << "fails";
    }

    void songFrom() {
        QFETCH(QByteArray, data);
        QFETCH(QString, expected);
        QCOMPARE(outcome([&] {
                     // For a missing key value() gives an undefined QJsonValue, which must be read
                     // as no song, just like a text or a list.
                     const auto song = RemoteCommandReading::songFrom(
                         object(data).value(QLatin1String("song")), kBase);
                     return song ? song->id() : QStringLiteral("none");
                 }),
                 expected);
    }
};

OSTREL_TEST_GUILESS_MAIN(TestRemoteCommandReading)

#include "tst_remote_command_reading.moc"
