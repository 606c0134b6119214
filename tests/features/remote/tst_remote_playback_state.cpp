/*
 * Checks how RemotePlaybackState is read from a JSON object and written back to JSON. read()
 * flattens a state, or the reason why it cannot be read, into one line that the table compares;
 * the tests after it cover the round trip and the exact text written. The base address goes in on
 * both sides: a relative song path gains it when read and loses it when written.
 */
#include "features/remote/model/remote_playback_state.h"
#include "features/remote/model/remote_protocol.h"
#include "support/test_suite.h"

#include <QJsonDocument>
#include <QTest>

using namespace ostrel;

namespace {

const QString kBase = QStringLiteral("http://music.test");

// Every field of a read state in one line, or "unreadable: " and the reason.
QString read(const QByteArray &payload) {
    try {
        // object() is empty when the payload is not valid JSON or not an object, so a typing
        // mistake in a row shows up as a line of defaults and not as a parse error.
        const RemotePlaybackState s =
            RemotePlaybackState::fromMap(QJsonDocument::fromJson(payload).object(), kBase);
        // Flags print as 1 or 0, and a volume of 1.0 prints as 1, because arg() drops trailing
        // zeros of a double.
        return QStringLiteral("song=%1 playing=%2 loading=%3 position=%4 duration=%5 shuffle=%6 "
                              "repeat=%7 volume=%8")
            .arg(s.song ? s.song->id() + QLatin1Char('@') + s.song->songUrl()
                        : QStringLiteral("none"))
            .arg(s.playing)
            .arg(s.loading)
            .arg(s.positionMs)
            .arg(s.durationMs)
            .arg(s.shuffle)
            .arg(s.repeat)
            .arg(s.volume);
    } catch (const std::exception &error) {
        return QStringLiteral("unreadable: ") + QString::fromUtf8(error.what());
    }
}

} // namespace

class TestRemotePlaybackState : public QObject {
    Q_OBJECT
private slots:
    void reading_data() {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("expected");

        QTest::newRow("a full payload")
            << QByteArray(
                   R"({"song":{"id":"s1","song_url":"/media/s1.mp3"},"playing":true,"loading":false,)"
                   R"("position_ms":61500,"duration_ms":180000,"shuffle":true,"repeat":"all","volume":0.25})")
            << "song=s1@http://music.test/media/s1.mp3 playing=1 loading=0 position=61500 "
               "duration=180000 "
               "shuffle=1 repeat=all volume=0.25";
        // The defaults are no song, false flags, zero times, repeat off and full volume. An absent
        // field is never an error here.
        QTest::newRow("an empty payload takes every default")
            << QByteArray("{}")
            << "song=none playing=0 loading=0 position=0 duration=0 shuffle=0 repeat=off volume=1";
        QTest::newRow("nulls take the defaults too")
            << QByteArray(R"({"song":null,"playing":null,"position_ms":null,"duration_ms":null,)"
                          R"("repeat":null,"volume":null})")
            << "song=none playing=0 loading=0 position=0 duration=0 shuffle=0 repeat=off volume=1";
        // The text "true", the number 1 and the text "yes" all read as false without an error,
        // while a number field of the wrong type makes the payload unreadable.
        QTest::newRow("flags are set only by the boolean true")
            << QByteArray(R"({"playing":"true","loading":1,"shuffle":"yes"})")
            << "song=none playing=0 loading=0 position=0 duration=0 shuffle=0 repeat=off volume=1";
        // 1499.5 becomes 1500 and -0.5 becomes -1. The negative duration is kept and not raised to
        // zero.
        QTest::newRow("numbers are rounded half away from zero")
            << QByteArray(R"({"position_ms":1499.5,"duration_ms":-0.5})")
            << "song=none playing=0 loading=0 position=1500 duration=-1 shuffle=0 repeat=off "
               "volume=1";
        QTest::newRow("a volume above one is one")
            << QByteArray(R"({"volume":1.7})")
            << "song=none playing=0 loading=0 position=0 duration=0 shuffle=0 repeat=off volume=1";
        // The default volume is 1, so the 0 expected here can come only from limiting -0.2 to the
        // range.
        QTest::newRow("a volume below zero is zero")
            << QByteArray(R"({"volume":-0.2})")
            << "song=none playing=0 loading=0 position=0 duration=0 shuffle=0 repeat=off volume=0";
        QTest::newRow("a repeat that is no text is off; any text is kept")
            << QByteArray(R"({"repeat":2})")
            << "song=none playing=0 loading=0 position=0 duration=0 shuffle=0 repeat=off volume=1";
        // Reading does not check the word against the known modes, so whoever uses the field has
        // to expect any text.
        QTest::newRow("a repeat word the client does not know is kept")
            << QByteArray(R"({"repeat":"twice"})")
            << "song=none playing=0 loading=0 position=0 duration=0 shuffle=0 repeat=twice "
               "volume=1";
        // A song of the wrong type counts as no song. An object with a bad field inside is
        // different and makes the whole payload unreadable, as a later test shows.
        QTest::newRow("a song that is no object is none")
            << QByteArray(R"({"song":"s1"})")
            << "song=none playing=0 loading=0 position=0 duration=0 shuffle=0 repeat=off volume=1";

        // Null or a missing field gives the default, but a text is not converted, even when it
        // holds digits.
        QTest::newRow("a position that is text cannot be read")
            << QByteArray(R"({"position_ms":"12"})")
            << R"(unreadable: Expected "position_ms" to be a number, got a text)";
        QTest::newRow("a duration that is a flag cannot be read")
            << QByteArray(R"({"duration_ms":true})")
            << R"(unreadable: Expected "duration_ms" to be a number, got a boolean)";
        QTest::newRow("a volume that is text cannot be read")
            << QByteArray(R"({"volume":"loud"})")
            << R"(unreadable: Expected "volume" to be a number, got a text)";
        // 1e300 is a valid JSON number but far too large for a 64-bit integer, so it has to be
        // refused before it is converted.
        QTest::newRow("a position beyond any count of milliseconds cannot be read")
            << QByteArray(R"({"position_ms":1e300})")
            << R"(unreadable: "position_ms" is out of range)";
    }

    void reading() {
        QFETCH(QByteArray, payload);
        QFETCH(QString, expected);
        QCOMPARE(read(payload), expected);
    }

    void aSongThatCannotBeReadMakesThePayloadUnreadable() {
        // Only the prefix is compared, which leaves the wording of the song's own error open.
        QVERIFY(read(R"({"song":{"id":"s1","artist":5},"playing":true})")
                    .startsWith(QLatin1String("unreadable: ")));
    }

    void whatADeviceWritesReadsBackTheSame() {
        // Each value outside the song differs from its default, so a field lost on the way out or
        // back changes the line that read() gives.
        const QByteArray payload =
            R"({"song":{"id":"s1","song_url":"/media/s1.mp3","hex_code":"1db954"},"playing":true,)"
            R"("loading":true,"position_ms":5,"duration_ms":9,"shuffle":true,"repeat":"one","volume":0.5})";
        const RemotePlaybackState state =
            RemotePlaybackState::fromMap(QJsonDocument::fromJson(payload).object(), kBase);
        const QByteArray written = state.toMap(kBase).toJson();
        QVERIFY2(written.startsWith(R"({"song":{"id":"s1","song_url":"/media/s1.mp3",)"),
                 written.constData());
        // Comparing text and not parsed values also fixes the order of the keys.
        QVERIFY2(
            written.endsWith(R"(},"playing":true,"loading":true,"position_ms":5,"duration_ms":9,)"
                             R"("shuffle":true,"repeat":"one","volume":0.5})"),
            written.constData());
        // This covers what read() prints; of the song, that is its id and address.
        QCOMPARE(read(written), read(payload));
    }

    void theVolumeIsWrittenAsARealNumber() {
        RemotePlaybackState state;
        state.volume = 1.0;
        // A QJsonDocument would write 1.0 as 1, so the exact text matters here. The volume is the
        // last key, which is why checking the end is enough.
        QVERIFY(state.toMap(kBase).toJson().endsWith(R"("volume":1.0})"));
    }
};

OSTREL_TEST_MAIN(TestRemotePlaybackState)
#include "tst_remote_playback_state.moc"
