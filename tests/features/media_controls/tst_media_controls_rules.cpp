/*
 * Tests the pure rules that translate between the player's state and MPRIS: status and loop names,
 * track ids, metadata, and the handling of next, seek, position and volume requests. No bus,
 * engine or service is involved; each slot passes plain values to a rule and compares the result.
 * The rows come from the _data slot of the same name, and their columns must be fetched under the
 * same names and types. Where a rule may give no result, the tables use -1 to stand for it.
 */
#include "features/media_controls/media_controls_rules.h"
#include "support/test_suite.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <limits>

using namespace ostrel;
using namespace std::chrono_literals;

namespace {

SongModel song(const QString &id, const QString &artist = QStringLiteral("Ann"),
               const QString &thumbnail = QStringLiteral("/media/t.png")) {
    return SongModel::fromMap(QJsonObject{{"id", id},
                                          {"song_url", "/media/" + id + ".mp3"},
                                          {"song_name", "Song " + id},
                                          {"artist", artist},
                                          {"thumbnail_url", thumbnail}},
                              QStringLiteral("http://music.test"));
}

QList<SongModel> songs(const QStringList &ids) {
    QList<SongModel> list;
    for (const QString &id : ids)
        list << song(id);
    return list;
}

using OptionalState = std::optional<EngineState>;
using OptionalLength = std::optional<MediaDuration>;
using OptionalTarget = std::optional<MediaDuration>;

} // namespace

// Lets QTest store these types in table columns. OptionalTarget is the same type as
// OptionalLength, so declaring it as well would define the same specialisation twice.
Q_DECLARE_METATYPE(OptionalState)
Q_DECLARE_METATYPE(OptionalLength)
Q_DECLARE_METATYPE(ostrel::SeekPlan)

class TestMediaControlsRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void status_data() {
        QTest::addColumn<bool>("hasSong");
        QTest::addColumn<OptionalState>("state");
        QTest::addColumn<QString>("expected");
        const auto state = [](bool playing, ProcessingPhase phase) {
            return OptionalState(EngineState(playing, phase));
        };
        // Having no song outranks the engine: its playing flag is set and its phase is ready, yet
        // the status is Stopped.
        QTest::newRow("no song, engine playing")
            << false << state(true, ProcessingPhase::ready) << "Stopped";
        QTest::newRow("playing") << true << state(true, ProcessingPhase::ready) << "Playing";
        // The playing flag tells what is wanted, so a pause for buffering is not reported as
        // Paused.
        QTest::newRow("wanted while loading")
            << true << state(true, ProcessingPhase::buffering) << "Playing";
        QTest::newRow("paused") << true << state(false, ProcessingPhase::ready) << "Paused";
        // The completed phase outranks the playing flag, which can remain set after the last
        // sample.
        QTest::newRow("played to the end, flag still set")
            << true << state(true, ProcessingPhase::completed) << "Stopped";
        // A song without an engine state is Paused, not Stopped, because there is something to
        // play.
        QTest::newRow("no engine state yet") << true << OptionalState() << "Paused";
    }
    void status() {
        QFETCH(bool, hasSong);
        QFETCH(OptionalState, state);
        QFETCH(QString, expected);
        QCOMPARE(mprisPlaybackStatus(mediaControlsStatus(hasSong, state)), expected);
    }

    void loopStatus_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("repeat"); // -1: names no mode
        QTest::newRow("None") << "None" << int(QueueRepeat::off);
        QTest::newRow("Playlist") << "Playlist" << int(QueueRepeat::all);
        QTest::newRow("Track") << "Track" << int(QueueRepeat::one);
        // Names are matched exactly, including case, and an unknown one gives no mode instead of
        // falling back to off.
        QTest::newRow("wrong case") << "track" << -1;
        QTest::newRow("the queue's own name") << "all" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void loopStatus() {
        QFETCH(QString, text);
        QFETCH(int, repeat);
        const std::optional<QueueRepeat> read = repeatFromLoopStatus(text);
        // Checked before the value is used, so a text wrongly accepted or wrongly refused fails
        // here.
        QCOMPARE(read.has_value(), repeat >= 0);
        if (read) {
            QCOMPARE(int(*read), repeat);
            QCOMPARE(mprisLoopStatus(*read), text); // both ways
        }
    }

    void trackId_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("path");
        QTest::newRow("letters and digits") << "abc123"
                                            << "/org/ostrel/track/sabc123";
        // Each byte outside letters and digits becomes "_" and two hex digits: "-" is 0x2d, so
        // "6f1c-9a" turns into "6f1c_2d9a". The leading "s" is added to every id.
        QTest::newRow("uuid") << "6f1c-9a"
                              << "/org/ostrel/track/s6f1c_2d9a";
        QTest::newRow("underscore is escaped too") << "a_2d"
                                                   << "/org/ostrel/track/sa_5f2d";
        QTest::newRow("slash") << "a/b"
                               << "/org/ostrel/track/sa_2fb";
        // One character can give several escapes: "é" is the bytes c3 a9 in UTF-8, hence "_c3_a9".
        QTest::newRow("non-ASCII, by its UTF-8 bytes") << "é"
                                                       << "/org/ostrel/track/s_c3_a9";
        // The "s" prefix is what keeps the last path element from being empty, which D-Bus does
        // not allow.
        QTest::newRow("empty") << ""
                               << "/org/ostrel/track/s";
    }
    void trackId() {
        QFETCH(QString, id);
        QFETCH(QString, path);
        QCOMPARE(mprisTrackId(id), path);
        // A D-Bus object path: elements of [A-Za-z0-9_], none empty.
        static const QRegularExpression valid(QStringLiteral("^(/[A-Za-z0-9_]+)+$"));
        // The path equals the rule's output by now, so this checks that output as well as the
        // table.
        QVERIFY(valid.match(path).hasMatch());
    }

    // An absent id and an empty id are different cases: the first gives kNoTrackId, the second the
    // bare prefix "s". In the second check "a-" becomes "sa_2d" and "a_2d" becomes "sa_5f2d".
    void noTrack() {
        QCOMPARE(mprisTrackId(std::nullopt), QString::fromLatin1(kNoTrackId));
        // "a-" and "a_2d" would meet if only "-" were escaped.
        QVERIFY(mprisTrackId(QStringLiteral("a-")) != mprisTrackId(QStringLiteral("a_2d")));
    }

    void metadata_data() {
        QTest::addColumn<std::optional<SongModel>>("song");
        QTest::addColumn<OptionalLength>("length");
        QTest::addColumn<QVariantMap>("expected");
        // The artist is a list of strings even for one name, and the length is a 64-bit count of
        // microseconds: 183.5 s is 183'500'000.
        QTest::newRow("song with everything")
            << std::optional(song("s1")) << OptionalLength(183'500'000us)
            << QVariantMap{{"mpris:trackid", "/org/ostrel/track/ss1"},
                           {"xesam:title", "Song s1"},
                           {"xesam:artist", QStringList{"Ann"}},
                           {"mpris:artUrl", "http://music.test/media/t.png"},
                           {"mpris:length", qint64(183'500'000)}};
        // Unknown entries are left out, not sent empty. The maps are compared whole, so an extra
        // key with an empty value would fail.
        QTest::newRow("length not known yet, no artist, no artwork")
            << std::optional(song("s2", QString(), QString())) << OptionalLength()
            << QVariantMap{{"mpris:trackid", "/org/ostrel/track/ss2"}, {"xesam:title", "Song s2"}};
        QTest::newRow("a zero length is no length")
            << std::optional(song("s3", QString(), QString())) << OptionalLength(0us)
            << QVariantMap{{"mpris:trackid", "/org/ostrel/track/ss3"}, {"xesam:title", "Song s3"}};
        // Without a song the length is dropped too, although 5 s is given, and only the track id
        // remains.
        QTest::newRow("no song") << std::optional<SongModel>() << OptionalLength(5s)
                                 << QVariantMap{{"mpris:trackid", QString::fromLatin1(kNoTrackId)}};
    }
    void metadata() {
        QFETCH(std::optional<SongModel>, song);
        QFETCH(OptionalLength, length);
        QFETCH(QVariantMap, expected);
        QCOMPARE(mprisMetadata(song, length), expected);
    }

    void canGoNext_data() {
        QTest::addColumn<QStringList>("queue");
        QTest::addColumn<bool>("shuffle");
        QTest::addColumn<int>("repeat");
        QTest::addColumn<QString>("current"); // empty: none
        QTest::addColumn<bool>("remote");
        QTest::addColumn<bool>("expected");
        const QStringList abc{"a", "b", "c"};
        const int off = int(QueueRepeat::off), all = int(QueueRepeat::all),
                  one = int(QueueRepeat::one);
        QTest::newRow("no current song") << abc << false << all << "" << false << false;
        QTest::newRow("middle") << abc << false << off << "b" << false << true;
        QTest::newRow("last, repeat off") << abc << false << off << "c" << false << false;
        // Repeat one does not make the queue wrap: from the last song there is no next, just as
        // with repeat off. Only repeat all leads back to the first.
        QTest::newRow("last, repeat one") << abc << false << one << "c" << false << false;
        QTest::newRow("last, repeat all") << abc << false << all << "c" << false << true;
        // A current song that is missing from the queue counts as standing before it, so "a" would
        // follow "z".
        QTest::newRow("not in the queue: the first follows")
            << abc << false << off << "z" << false << true;
        // Repeat all cannot help when there is nothing to wrap to.
        QTest::newRow("empty queue") << QStringList() << false << all << "a" << false << false;
        // Shuffle ignores the position: "c" is last, but "a" and "b" can still be drawn.
        QTest::newRow("shuffle, others to draw") << abc << true << off << "c" << false << true;
        QTest::newRow("shuffle, alone, repeat off")
            << QStringList{"a"} << true << off << "a" << false << false;
        // Unlike the unshuffled case above, repeat one does give a next song here, although the
        // current one is alone.
        QTest::newRow("shuffle, alone, repeat one")
            << QStringList{"a"} << true << one << "a" << false << true;
        // With a remote device the local queue is not consulted, so even an empty one allows next.
        // A current song is still required, as the next row shows.
        QTest::newRow("controlled device decides")
            << QStringList() << false << off << "a" << true << true;
        QTest::newRow("controlled device, nothing current")
            << abc << false << all << "" << true << false;
    }
    void canGoNext() {
        QFETCH(QStringList, queue);
        QFETCH(bool, shuffle);
        QFETCH(int, repeat);
        QFETCH(QString, current);
        QFETCH(bool, remote);
        QFETCH(bool, expected);
        const std::optional<SongModel> currentSong =
            current.isEmpty() ? std::nullopt : std::optional(song(current));
        // The ostrel:: prefix is needed because this slot has the same name and would hide the
        // free function.
        QCOMPARE(ostrel::canGoNext(PlayQueueState(songs(queue), shuffle, QueueRepeat(repeat)),
                                   currentSong, remote),
                 expected);
        // Going back depends on nothing but a current song; queue, shuffle, repeat and remote do
        // not matter.
        QCOMPARE(canGoPrevious(currentSong), currentSong.has_value());
    }

    void setPosition_data() {
        QTest::addColumn<QString>("requested");
        QTest::addColumn<qint64>("positionUs");
        QTest::addColumn<QString>("current");
        QTest::addColumn<OptionalLength>("length");
        QTest::addColumn<qint64>("expected"); // -1: ignored
        const QString t = mprisTrackId(QStringLiteral("s1"));
        QTest::newRow("inside") << t << qint64(1'500'000) << t << OptionalLength(10s)
                                << qint64(1'500'000);
        // The end itself is a valid target: 10'000'000 us equals the 10 s length and is accepted,
        // while one microsecond more is ignored.
        QTest::newRow("exactly the end")
            << t << qint64(10'000'000) << t << OptionalLength(10s) << qint64(10'000'000);
        QTest::newRow("past the end")
            << t << qint64(10'000'001) << t << OptionalLength(10s) << qint64(-1);
        // Out-of-range positions are ignored, not clamped as a backward seek is, so -1 in the last
        // column cannot be mistaken for an accepted position.
        QTest::newRow("negative") << t << qint64(-1) << t << OptionalLength(10s) << qint64(-1);
        // The request names the track it was meant for. If the song has changed since, the
        // position must not be applied to the new one.
        QTest::newRow("another track (stale request)")
            << mprisTrackId(QStringLiteral("s0")) << qint64(1000) << t << OptionalLength(10s)
            << qint64(-1);
        // Without a length there is no upper limit to check, so 99 s is accepted.
        QTest::newRow("length unknown")
            << t << qint64(99'000'000) << t << OptionalLength() << qint64(99'000'000);
        const QString none = QString::fromLatin1(kNoTrackId);
        // The two ids match and the position is valid, yet the request is ignored: equal ids are
        // not enough when both mean no track.
        QTest::newRow("no track") << none << qint64(0) << none << OptionalLength() << qint64(-1);
    }
    void setPosition() {
        QFETCH(QString, requested);
        QFETCH(qint64, positionUs);
        QFETCH(QString, current);
        QFETCH(OptionalLength, length);
        QFETCH(qint64, expected);
        const OptionalTarget target = setPositionTarget(requested, positionUs, current, length);
        QCOMPARE(target ? qint64(target->count()) : qint64(-1), expected);
    }

    void seek_data() {
        QTest::addColumn<qint64>("fromUs");
        QTest::addColumn<qint64>("offsetUs");
        QTest::addColumn<OptionalLength>("length");
        QTest::addColumn<SeekPlan>("expected");
        constexpr qint64 max = std::numeric_limits<qint64>::max();
        constexpr qint64 min = std::numeric_limits<qint64>::min();
        // The offset is relative: 2 s + 5 s gives 7 s, inside the 60 s length.
        QTest::newRow("forward") << qint64(2'000'000) << qint64(5'000'000) << OptionalLength(60s)
                                 << SeekPlan{false, 7s};
        // 2 s - 5 s would be -3 s, so the target is held at the start.
        QTest::newRow("back before the start") << qint64(2'000'000) << qint64(-5'000'000)
                                               << OptionalLength(60s) << SeekPlan{false, 0s};
        // 58 s + 5 s is 63 s, beyond the 60 s length, so the plan is to skip to the next song and
        // its position is 0.
        QTest::newRow("past the end goes next")
            << qint64(58'000'000) << qint64(5'000'000) << OptionalLength(60s) << SeekPlan{true, 0s};
        QTest::newRow("length unknown")
            << qint64(0) << qint64(90'000'000) << OptionalLength() << SeekPlan{false, 90s};
        // Adding 1'000'000 to the largest qint64 would overflow, which is undefined for signed
        // integers. The sum must be treated as past the end instead.
        QTest::newRow("huge forward offset does not wrap")
            << qint64(1'000'000) << max << OptionalLength(60s) << SeekPlan{true, 0s};
        // With no length there is no end to pass, so the sum stops at the largest value and no
        // skip is planned.
        QTest::newRow("huge forward offset, length unknown")
            << qint64(1'000'000) << max << OptionalLength() << SeekPlan{false, MediaDuration(max)};
        QTest::newRow("huge backward offset")
            << qint64(1'000'000) << min << OptionalLength(60s) << SeekPlan{false, 0s};
    }
    void seek() {
        QFETCH(qint64, fromUs);
        QFETCH(qint64, offsetUs);
        QFETCH(OptionalLength, length);
        QFETCH(SeekPlan, expected);
        const SeekPlan plan = seekPlan(MediaDuration(fromUs), offsetUs, length);
        QCOMPARE(plan.next, expected.next);
        QCOMPARE(qint64(plan.position.count()), qint64(expected.position.count()));
    }

    // The rows fit one idea: while playing, the position should advance by elapsed time times
    // speed, and a jump is a clear departure from that. A 50 ms difference is tolerated and one of
    // 2 s is not; the exact limit between them is not fixed here.
    void jump_data() {
        QTest::addColumn<qint64>("previousMs");
        QTest::addColumn<qint64>("nextMs");
        QTest::addColumn<int>("elapsedMs");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<double>("speed");
        QTest::addColumn<bool>("expected");
        QTest::newRow("playing on")
            << qint64(10'000) << qint64(10'200) << 200 << true << 1.0 << false;
        // 10'000 + 1000 predicts 11'000, and 11'050 is close enough.
        QTest::newRow("a device's state a second later")
            << qint64(10'000) << qint64(11'050) << 1000 << true << 1.0 << false;
        QTest::newRow("forward seek")
            << qint64(10'000) << qint64(40'000) << 200 << true << 1.0 << true;
        QTest::newRow("restart") << qint64(10'000) << qint64(0) << 200 << true << 1.0 << true;
        // While paused no advance is expected, so the 5 s that went by do not excuse a move of 2
        // s.
        QTest::newRow("paused, moved 2 s")
            << qint64(10'000) << qint64(12'000) << 5000 << false << 1.0 << true;
        QTest::newRow("paused, unchanged")
            << qint64(10'000) << qint64(10'000) << 5000 << false << 1.0 << false;
        // 2000 ms at speed 2.0 covers 4000 ms, so 14'000 is exactly on course. Without the speed
        // factor it would look like a jump of 2 s.
        QTest::newRow("double speed")
            << qint64(10'000) << qint64(14'000) << 2000 << true << 2.0 << false;
        // 13'000 was expected and 10'000 found. Standing still counts as a jump here because a
        // desktop that extrapolates the position would be 3 s ahead.
        QTest::newRow("stalled while playing: desktops must catch up")
            << qint64(10'000) << qint64(10'000) << 3000 << true << 1.0 << true;
    }
    void jump() {
        QFETCH(qint64, previousMs);
        QFETCH(qint64, nextMs);
        QFETCH(int, elapsedMs);
        QFETCH(bool, playing);
        QFETCH(double, speed);
        QFETCH(bool, expected);
        QCOMPARE(isPositionJump(std::chrono::milliseconds(previousMs),
                                std::chrono::milliseconds(nextMs),
                                std::chrono::milliseconds(elapsedMs), playing, speed),
                 expected);
    }

    void volume_data() {
        QTest::addColumn<double>("requested");
        QTest::addColumn<double>("expected");
        QTest::newRow("inside") << 0.25 << 0.25;
        QTest::newRow("negative") << -0.5 << 0.0;
        QTest::newRow("above one") << 1.7 << 1.0;
        // NaN compares false with both limits, so an ordinary clamp would let it through; the rule
        // has to give 0 for it.
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0.0;
    }
    void volume() {
        QFETCH(double, requested);
        QFETCH(double, expected);
        QCOMPARE(mediaControlsVolume(requested), expected);
    }
};

OSTREL_TEST_MAIN(TestMediaControlsRules)
#include "tst_media_controls_rules.moc"
