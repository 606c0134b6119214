/*
 * Feeds JSON to the song record, the song page and the colour functions, and compares both the
 * values read and the text written back. Each function ending in _data fills a table, and the
 * function of the same name runs once per row. The tables fix where reading is lenient and where
 * it is strict: missing and null members of a song get defaults, unreadable colours and dates fall
 * back, and a wrong JSON type throws DataFormatError except for the favourite flag and the two
 * level members. Expected text is compared byte for byte, so key order and number format are part
 * of what is tested.
 */
#include "core/color_codec.h"
#include "core/constants/server_constats.h"
#include "features/songs/model/song_page.h"
#include "features/songs/model/song_scope.h"
#include "support/test_suite.h"

#include <QCborArray>
#include <QJsonDocument>
#include <QMetaProperty>
#include <QTest>
#include <QUrl>

using namespace ostrel;

namespace {

// JSON written with single quotes, to keep the tables readable.
QByteArray J(const char *text) {
    // Every single quote becomes a double quote, so a row cannot contain an apostrophe. A
    // backslash followed by a single quote turns into an escaped double quote, which is how the
    // name with Drive in quotes is written.
    return QByteArray(text).replace('\'', '"');
}

QJsonObject object(const QByteArray &json) {
    // Text that does not parse, or is not an object, gives an empty object and no error. A typing
    // mistake in a row would therefore be tested as a record with no members.
    return QJsonDocument::fromJson(json).object();
}

// The base that fromMap() and toMap() use when the caller gives none.
const QString B = ServerConstats::serverUrl();

} // namespace

// The process runs with TZ=IST-5:30 (see tests.cmake), so local time is not UTC.
class TestSongModel : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("songUrl");
        QTest::addColumn<QString>("artist");
        QTest::addColumn<uint>("argb");
        QTest::addColumn<qint64>("createdAtMicros");
        // An invalid QVariant stands for no waveform, while a valid one holding an empty list
        // stands for a waveform without samples. The two are written as null and [].
        QTest::addColumn<QVariant>("waveform"); // invalid: absent
        QTest::addColumn<bool>("isFavorite");
        QTest::addColumn<QByteArray>("written");

        QTest::newRow("only an id gives every default")
            << J("{'id':'s1'}") << "s1"
            << ""
            << "" << 0xFF9E9E9Eu << qint64(0) << QVariant() << false
            << J("{'id':'s1','song_url':'','thumbnail_url':'','artist':'','song_name':'',"
                 "'hex_code':'9e9e9e','created_at':'1970-01-01T00:00:00.000Z','waveform':null,'is_"
                 "favorite':false}");

        QTest::newRow("nulls count as missing")
            << J("{'id':null,'song_url':null,'artist':null,'hex_code':null,'created_at':null,'"
                 "waveform':null,'is_favorite':null}")
            << ""
            << ""
            << "" << 0xFF9E9E9Eu << qint64(0) << QVariant() << false
            << J("{'id':'','song_url':'','thumbnail_url':'','artist':'','song_name':'',"
                 "'hex_code':'9e9e9e','created_at':'1970-01-01T00:00:00.000Z','waveform':null,'is_"
                 "favorite':false}");

        // The stored paths are read with the base in front and written without it. The blanks
        // around the colour are dropped, 1714557600 seconds become 1714557600000000 microseconds,
        // and the whole numbers 0 and 1 come back as 0.0 and 1.0.
        QTest::newRow("a full record in another key order is written in the fixed order")
            << J("{'is_favorite':true,'waveform':[0,1,0.5],'created_at':'2024-05-01T10:00:00Z',"
                 "'hex_code':' 1db954 ','song_name':'Night "
                 "\\'Drive\\'','artist':'Ada','thumbnail_url':'/media/a.png',"
                 "'song_url':'/media/a.mp3','id':'s2'}")
            << "s2" << B + "/media/a.mp3"
            << "Ada" << 0xFF1DB954u << qint64(1714557600000000)
            << QVariant(QVariantList{0.0, 1.0, 0.5}) << true
            << J("{'id':'s2','song_url':'/media/a.mp3','thumbnail_url':'/media/"
                 "a.png','artist':'Ada',"
                 "'song_name':'Night "
                 "\\'Drive\\'','hex_code':'1db954','created_at':'2024-05-01T10:00:00.000Z',"
                 "'waveform':[0.0,1.0,0.5],'is_favorite':true}");

        // songUrl() is empty here while the written record has the address, so the text that was
        // read has to be kept apart from the address to load.
        QTest::newRow("a full URL loads nothing and is written back unchanged")
            << J("{'id':'s3','song_url':'https://cdn.example/a.mp3'}") << "s3"
            << ""
            << "" << 0xFF9E9E9Eu << qint64(0) << QVariant() << false
            << J("{'id':'s3','song_url':'https://cdn.example/a.mp3','thumbnail_url':'','artist':'',"
                 "'song_name':'','hex_code':'9e9e9e','created_at':'1970-01-01T00:00:00.000Z','"
                 "waveform':null,'is_favorite':false}");

        QTest::newRow("only the JSON boolean true is a favourite")
            << J("{'id':'s4','is_favorite':'true'}") << "s4"
            << ""
            << "" << 0xFF9E9E9Eu << qint64(0) << QVariant() << false
            << J("{'id':'s4','song_url':'','thumbnail_url':'','artist':'','song_name':'',"
                 "'hex_code':'9e9e9e','created_at':'1970-01-01T00:00:00.000Z','waveform':null,'is_"
                 "favorite':false}");

        // Three fraction digits are written when the time is a whole number of milliseconds and
        // six when it is not: .000 in the other rows, .123456 here.
        QTest::newRow("microseconds survive and are written with six digits")
            << J("{'id':'s5','created_at':'2024-05-01T10:00:00.123456Z','waveform':[]}") << "s5"
            << ""
            << "" << 0xFF9E9E9Eu << qint64(1714557600123456) << QVariant(QVariantList{}) << false
            << J("{'id':'s5','song_url':'','thumbnail_url':'','artist':'','song_name':'',"
                 "'hex_code':'9e9e9e','created_at':'2024-05-01T10:00:00.123456Z','waveform':[],'is_"
                 "favorite':false}");

        QTest::newRow("an unreadable colour is written back as the grey")
            << J("{'id':'s6','hex_code':'#1db954','is_favorite':1}") << "s6"
            << ""
            << "" << 0xFF9E9E9Eu << qint64(0) << QVariant() << false
            << J("{'id':'s6','song_url':'','thumbnail_url':'','artist':'','song_name':'',"
                 "'hex_code':'9e9e9e','created_at':'1970-01-01T00:00:00.000Z','waveform':null,'is_"
                 "favorite':false}");
    }

    void roundTrip() {
        QFETCH(QByteArray, input);
        QFETCH(QString, id);
        QFETCH(QString, songUrl);
        QFETCH(QString, artist);
        QFETCH(uint, argb);
        QFETCH(qint64, createdAtMicros);
        QFETCH(QVariant, waveform);
        QFETCH(bool, isFavorite);
        QFETCH(QByteArray, written);

        const SongModel song = SongModel::fromMap(object(input));
        QCOMPARE(song.id(), id);
        QCOMPARE(song.songUrl(), songUrl);
        // The expected address is built from the written path. This works because no row has a
        // thumbnail address outside the base, which would be written whole but load nothing.
        QCOMPARE(song.thumbnailUrl(), song.toMap().value("thumbnail_url").toString().isEmpty()
                                          ? QString()
                                          : B + song.toMap().value("thumbnail_url").toString());
        QCOMPARE(song.artist(), artist);
        QCOMPARE(song.argb(), QRgb(argb));
        // Cuts the colour out of the expected text: hex_code is 8 characters and the quote, colon
        // and quote after it are 3, so the six digits start 11 further on. It relies on JSON
        // written without blanks.
        QCOMPARE(song.hexCode(), written.mid(written.indexOf("hex_code") + 11, 6));
        QCOMPARE(song.createdAtMicros(), createdAtMicros);
        QCOMPARE(song.createdAt().timeSpec(), Qt::LocalTime);
        // The date carries milliseconds only, so the last three digits go: 1714557600123456
        // becomes 1714557600123.
        QCOMPARE(song.createdAt().toMSecsSinceEpoch(), createdAtMicros / 1000);
        QCOMPARE(song.hasWaveform(), waveform.isValid());
        if (waveform.isValid()) {
            QList<double> expected;
            for (const QVariant &sample : waveform.toList())
                expected << sample.toDouble();
            QCOMPARE(*song.waveform(), expected);
        }
        QCOMPARE(song.isFavorite(), isFavorite);

        const OrderedJsonObject map = song.toMap();
        QCOMPARE(map.keys(), QStringList({"id", "song_url", "thumbnail_url", "artist", "song_name",
                                          "hex_code", "created_at", "waveform", "is_favorite"}));
        // CBOR values tell integers from reals, so a sample given as 0 must have been converted
        // when it was read. For a null waveform the array is empty and the loop does not run.
        for (const QCborValue &sample : map.value("waveform").toArray())
            QVERIFY2(sample.isDouble(), "waveform samples are written as reals");
        QCOMPARE(map.toJson(), written);

        // What was written reads back as the same record.
        const SongModel again = SongModel::fromJson(map.toJson());
        // Writing a second time must give the same bytes, so defaults and corrected values are
        // stable after one pass.
        QCOMPARE(again.toMap().toJson(), written);
        QCOMPARE(again.createdAtMicros(), song.createdAtMicros());
    }

    void wrongTypesAreErrors_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("id as a number") << J("{'id':42}");
        QTest::newRow("artist as a list") << J("{'id':'a','artist':['x']}");
        // The digits would be a readable colour as text, but the JSON type decides, so a number is
        // an error and not the default grey.
        QTest::newRow("hex_code as a number") << J("{'id':'a','hex_code':123456}");
        QTest::newRow("created_at as a boolean") << J("{'id':'a','created_at':true}");
        QTest::newRow("waveform as a text") << J("{'id':'a','waveform':'0,1'}");
        // Samples are checked one by one, so a good first element does not excuse a text after it.
        QTest::newRow("waveform holding a text") << J("{'id':'a','waveform':[0,'1']}");
        QTest::newRow("song_url as an object") << J("{'id':'a','song_url':{}}");
    }
    void wrongTypesAreErrors() {
        QFETCH(QByteArray, input);
        QVERIFY_THROWS_EXCEPTION(DataFormatError, SongModel::fromMap(object(input)));
    }

    // The server's measure is optional: what does not read as a level is left out, never an
    // error, and written back only when present, after the nine members.
    void loudness_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QVariant>("loudness"); // invalid: absent
        QTest::addColumn<QVariant>("peak");
        QTest::addColumn<QStringList>("extraKeys");
        // An invalid QVariant marks a level that must be absent from the record and from the
        // written keys.
        const QVariant none;
        QTest::newRow("both") << J("{'id':'a','loudness':-18.5,'peak':-3.25}") << QVariant(-18.5)
                              << QVariant(-3.25) << QStringList{"loudness", "peak"};
        QTest::newRow("a whole number")
            << J("{'id':'a','loudness':-14}") << QVariant(-14.0) << none << QStringList{"loudness"};
        QTest::newRow("missing, as from an older server")
            << J("{'id':'a'}") << none << none << QStringList{};
        QTest::newRow("null") << J("{'id':'a','loudness':null,'peak':null}") << none << none
                              << QStringList{};
        // The peak of -3 would be readable by itself, but it is dropped together with the
        // unreadable loudness. A peak is kept only beside a loudness.
        QTest::newRow("a text") << J("{'id':'a','loudness':'-18','peak':-3}") << none << none
                                << QStringList{};
        QTest::newRow("below the gate")
            << J("{'id':'a','loudness':-90,'peak':-60}") << none << none << QStringList{};
        QTest::newRow("far above full scale")
            << J("{'id':'a','loudness':40,'peak':0}") << none << none << QStringList{};
        QTest::newRow("a peak without a loudness")
            << J("{'id':'a','peak':-1}") << none << none << QStringList{};
        // The dependence goes one way: an unreadable peak is left out and the loudness stays.
        QTest::newRow("a peak that is no number")
            << J("{'id':'a','loudness':-20,'peak':true}") << QVariant(-20.0) << none
            << QStringList{"loudness"};
    }
    void loudness() {
        QFETCH(QByteArray, input);
        QFETCH(QVariant, loudness);
        QFETCH(QVariant, peak);
        QFETCH(QStringList, extraKeys);
        const SongModel song = SongModel::fromMap(object(input));
        QCOMPARE(song.loudness().has_value(), loudness.isValid());
        if (loudness.isValid())
            QCOMPARE(*song.loudness(), loudness.toDouble());
        QCOMPARE(song.peak().has_value(), peak.isValid());
        if (peak.isValid())
            QCOMPARE(*song.peak(), peak.toDouble());
        const OrderedJsonObject map = song.toMap();
        QCOMPARE(map.keys(), QStringList({"id", "song_url", "thumbnail_url", "artist", "song_name",
                                          "hex_code", "created_at", "waveform", "is_favorite"}) +
                                 extraKeys);
        const SongModel again = SongModel::fromJson(map.toJson());
        // Compares the optionals themselves, so two absent levels are equal and a level that
        // appeared or vanished on the way through the text would fail.
        QCOMPARE(again.loudness(), song.loudness());
        QCOMPARE(again.peak(), song.peak());
    }

    void colorFromHex_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<uint>("argb");
        QTest::newRow("six digits") << "1db954" << 0xFF1DB954u;
        QTest::newRow("upper case") << "1DB954" << 0xFF1DB954u;
        QTest::newRow("blanks around") << " \t1db954\n" << 0xFF1DB954u;
        QTest::newRow("leading zeros") << "001db954" << 0xFF1DB954u;
        QTest::newRow("alpha given") << "ff1db954" << 0xFF1DB954u;
        // The upper eight bits are replaced by ff whatever they were: 80ff0000 becomes ffff0000,
        // an opaque red.
        QTest::newRow("alpha replaced") << "80ff0000" << 0xFFFF0000u;
        // Of the eleven digits only the last eight count, 80ff0000, and their alpha is then
        // replaced as well.
        QTest::newRow("bits above 32 ignored") << "12380ff0000" << 0xFFFF0000u;
        QTest::newRow("plus sign") << "+ff" << 0xFF0000FFu;
        // Minus one has all bits set in its lower 32, which reads as ffffffff. A sign is accepted
        // only with digits after it.
        QTest::newRow("minus one is white") << "-1" << 0xFFFFFFFFu;
        QTest::newRow("number sign") << "#1db954" << 0xFF9E9E9Eu;
        // A prefix makes the text unreadable and gives the grey, so it is neither skipped nor an
        // error.
        QTest::newRow("0x prefix") << "0x1db954" << 0xFF9E9E9Eu;
        QTest::newRow("empty") << "" << 0xFF9E9E9Eu;
        QTest::newRow("sign alone") << "-" << 0xFF9E9E9Eu;
        QTest::newRow("blank inside") << "1d b954" << 0xFF9E9E9Eu;
        QTest::newRow("not hex") << "green" << 0xFF9E9E9Eu;
    }
    void colorFromHex() {
        QFETCH(QString, text);
        QFETCH(uint, argb);
        QCOMPARE(ostrel::colorFromHex(text), QRgb(argb));
    }

    void colorToHex_data() {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QString>("hex");
        QTest::newRow("lower case digits") << QColor(0x1d, 0xb9, 0x54) << "1db954";
        QTest::newRow("padded to six") << QColor(0, 0, 0x0a) << "00000a";
        QTest::newRow("alpha dropped") << QColor(255, 0, 0, 128) << "ff0000";
        // Half of 255 is 127.5 and is written as 80, which is 128. Cutting the fraction off would
        // give 7f.
        QTest::newRow("components rounded") << QColor::fromRgbF(0.5f, 0.0f, 1.0f) << "8000ff";
        // The colour has to be converted to red, green and blue first, since its stored components
        // are hue, saturation and value.
        QTest::newRow("from another colour model") << QColor::fromHsv(0, 255, 255) << "ff0000";
    }
    void colorToHex() {
        QFETCH(QColor, color);
        QFETCH(QString, hex);
        QCOMPARE(ostrel::colorToHex(color), hex);
    }

    void createdAt_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("written");
        QTest::newRow("zone Z") << "2024-05-01T10:00:00Z"
                                << "2024-05-01T10:00:00.000Z";
        // The offset is taken off to reach UTC: 10:00:00.5 at +02:00 is 08:00:00.500.
        QTest::newRow("offset") << "2024-05-01T10:00:00.5+02:00"
                                << "2024-05-01T08:00:00.500Z";
        // A negative offset is added, so 10:00 at -0130 is 11:30. The seconds are missing too and
        // count as zero.
        QTest::newRow("offset without colon") << "2024-05-01T10:00-0130"
                                              << "2024-05-01T11:30:00.000Z";
        // The process runs five and a half hours ahead of UTC, so local 10:00 is 04:30.
        QTest::newRow("no zone is local time") << "2024-05-01 10:00:00"
                                               << "2024-05-01T04:30:00.000Z";
        // Midnight on 1 May, local time, is 18:30 UTC on the day before, so the written date
        // changes as well.
        QTest::newRow("date alone is local midnight") << "2024-05-01"
                                                      << "2024-04-30T18:30:00.000Z";
        QTest::newRow("digits past microseconds dropped") << "2024-05-01T10:00:00.1234567Z"
                                                          << "2024-05-01T10:00:00.123456Z";
        QTest::newRow("comma fraction") << "2024-05-01T10:00:00,25Z"
                                        << "2024-05-01T10:00:00.250Z";
        QTest::newRow("empty is the epoch") << ""
                                            << "1970-01-01T00:00:00.000Z";
        QTest::newRow("words are the epoch") << "yesterday"
                                             << "1970-01-01T00:00:00.000Z";
        QTest::newRow("month 13 is the epoch") << "2024-13-01T00:00:00Z"
                                               << "1970-01-01T00:00:00.000Z";
        // This instant is minus one microsecond. The fraction must be counted from the second
        // below, because division that rounds towards zero would give second 0 and a negative
        // remainder.
        QTest::newRow("before the epoch") << "1969-12-31T23:59:59.999999Z"
                                          << "1969-12-31T23:59:59.999999Z";
        // This is 8640000000000000 milliseconds after the epoch. In microseconds it is 8.64e18,
        // which still fits below the 64-bit limit of about 9.22e18.
        QTest::newRow("the farthest instant") << "+275760-09-13T00:00:00Z"
                                              << "+275760-09-13T00:00:00.000Z";
        QTest::newRow("past the farthest instant is the epoch") << "275760-09-13T00:00:00.001Z"
                                                                << "1970-01-01T00:00:00.000Z";
        // Roughly 398078 years after the epoch are about 1.256e19 microseconds, more than 64 bits
        // hold. Wrapped round, the number would be about -5.88e18, which looks like an ordinary
        // instant, so a range check made only after the conversion would let it through.
        QTest::newRow("a year too far for microseconds is the epoch")
            << "400048-05-01T10:00:00+05:30"
            << "1970-01-01T00:00:00.000Z";
    }
    void createdAt() {
        QFETCH(QString, text);
        QFETCH(QString, written);
        QJsonObject map{{"id", "x"}, {"created_at", text}};
        const SongModel song = SongModel::fromMap(map);
        // Goes through the whole record and not a date function, so reading and writing are
        // checked together. Unreadable dates must give the epoch here and not an exception.
        QCOMPARE(song.toMap().value("created_at").toString(), written);
        QCOMPARE(song.createdAt().timeSpec(), Qt::LocalTime);
    }

    void baseUrlIsTheGivenOne() {
        const QString other = QStringLiteral("http://127.0.0.1:1");
        const SongModel song = SongModel::fromMap(
            object(J("{'id':'a','song_url':'/media/a.mp3','thumbnail_url':'/media/a.png'}")),
            other);
        QCOMPARE(song.songUrl(), other + "/media/a.mp3");
        QCOMPARE(song.thumbnailUrl(), other + "/media/a.png");
        // Given the base the record was read with, toMap() takes it off again and only the path is
        // written.
        QCOMPARE(song.toMap(other).value("song_url").toString(), QStringLiteral("/media/a.mp3"));
        // Written against another base, the URL is not that base's and stays whole.
        QCOMPARE(song.toMap().value("song_url").toString(), other + "/media/a.mp3");
    }

    // Audio and covers come only from the server's own origin, whoever wrote the record:
    // anything else loads nothing, and the record still writes back what it read.
    void urlsStayOnTheOrigin_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("loads");

        const QString local = QStringLiteral("http://127.0.0.1:8000");
        QTest::newRow("a path") << local << "/media/a.mp3" << true;
        QTest::newRow("a path with a query") << local << "/media/a.mp3?v=2" << true;
        // The slash ends the host part of the address, so the @ after it is an ordinary path
        // character and the host stays the base's.
        QTest::newRow("a path naming another host") << local << "/@127.0.0.2:9/x" << true;
        QTest::newRow("user information before another host") << local << "@127.0.0.2:9/x" << false;
        // Two slashes at the start mean a new host in a relative reference, so starting with a
        // slash is not enough for a path to load.
        QTest::newRow("a host of its own") << local << "//127.0.0.2:9/x" << false;
        QTest::newRow("a full URL") << local << "http://127.0.0.2:9/x" << false;
        QTest::newRow("a second port") << local << ":9/x" << false;
        // Joined to a base without a port, the text would extend the name to
        // localhost.evil.example. A comparison that only asks whether the address starts with the
        // base would accept it.
        QTest::newRow("a longer host name")
            << QStringLiteral("http://localhost") << ".evil.example/x" << false;
        QTest::newRow("a relative path") << local << "media/a.mp3" << false;
        QTest::newRow("empty") << local << "" << false;
        // Many URL readers treat a backslash like a slash, which would make this the same as two
        // slashes at the start.
        QTest::newRow("a backslash") << local << "/\\127.0.0.2/x" << false;
        QTest::newRow("a blank") << local << "/media/a b.mp3" << false;
        QTest::newRow("a line break") << local << "/media/a\nb.mp3" << false;
        // The NUL is put in with arg() because a zero byte written in the literal could be taken
        // as the end of the text.
        QTest::newRow("a NUL") << local << QStringLiteral("/a%1b").arg(QChar(0)) << false;
    }
    void urlsStayOnTheOrigin() {
        QFETCH(QString, base);
        QFETCH(QString, path);
        QFETCH(bool, loads);

        const SongModel song = SongModel::fromMap(
            QJsonObject{{"id", "a"}, {"song_url", path}, {"thumbnail_url", path}}, base);
        const QString expected = loads ? base + path : QString();
        QCOMPARE(song.songUrl(), expected);
        QCOMPARE(song.thumbnailUrl(), expected);
        // Parses the joined address to confirm that the accepted text really leads to the base's
        // host, which matters most for the path containing an @.
        if (loads)
            QCOMPARE(QUrl(song.songUrl()).host(), QUrl(base).host());
        // The path is written back in each row, including those that load nothing, so refusing to
        // load does not change the record.
        QCOMPARE(song.toMap(base).value("song_url").toString(), path);
        QCOMPARE(song.toMap(base).value("thumbnail_url").toString(), path);
    }

    // Names of any length are shown cut, with an ellipsis; the record keeps them whole.
    void namesAreShownCut_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");

        const qsizetype max = SongModel::kMaxShownLength;
        const QString ellipsis(QChar(0x2026));
        QTest::newRow("a short name") << "Night Drive"
                                      << "Night Drive";
        QTest::newRow("a name at the bound") << QString(max, u'a') << QString(max, u'a');
        // The ellipsis counts towards the bound: max + 1 letters become max - 1 letters and one
        // ellipsis, which is max in all.
        QTest::newRow("one past the bound")
            << QString(max + 1, u'a') << QString(max - 1, u'a') + ellipsis;
        QTest::newRow("five million characters")
            << QString(5'000'000, u'a') << QString(max - 1, u'a') + ellipsis;
        // A character outside the first plane across the cut goes whole.
        const QString clef = QString::fromUcs4(U"\U0001D11E");
        // The clef takes two UTF-16 units, so a cut after max - 1 units would fall between its
        // halves. The first half is dropped too, leaving max - 2 letters and the ellipsis, one
        // short of the bound.
        QTest::newRow("a surrogate pair across the cut")
            << QString(max - 2, u'a') + clef + QStringLiteral("bb")
            << QString(max - 2, u'a') + ellipsis;
    }
    void namesAreShownCut() {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        const SongModel song =
            SongModel::fromMap(QJsonObject{{"id", "a"}, {"song_name", name}, {"artist", name}});
        QCOMPARE(song.shownSongName(), shown);
        QCOMPARE(song.shownArtist(), shown);
        // What QML reads.
        const QMetaObject &meta = SongModel::staticMetaObject;
        // The properties named songName and artist give the cut text, although the C++ function
        // songName() returns the whole name. The property is read on a gadget because the record
        // is a value and not a QObject.
        QCOMPARE(meta.property(meta.indexOfProperty("songName")).readOnGadget(&song).toString(),
                 shown);
        QCOMPARE(meta.property(meta.indexOfProperty("artist")).readOnGadget(&song).toString(),
                 shown);
        QCOMPARE(song.songName(), name);
        QCOMPARE(song.toMap().value("song_name").toString(), name);
    }

    void page_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QVariant>("cursor");
        // The ids are deliberately out of alphabetical order, which shows that the page keeps the
        // server's order.
        QTest::newRow("items and cursor")
            << J("{'items':[{'id':'b'},{'id':'a'}],'next_cursor':'c1'}") << true
            << QStringList{"b", "a"} << QVariant("c1");
        QTest::newRow("null cursor is the last page")
            << J("{'items':[{'id':'a'}],'next_cursor':null}") << true << QStringList{"a"}
            << QVariant();
        // Only the cursor may be left out. An empty list of items is a valid page, while missing
        // or null items make the page unreadable.
        QTest::newRow("missing cursor is the last page")
            << J("{'items':[]}") << true << QStringList{} << QVariant();
        QTest::newRow("missing items")
            << J("{'next_cursor':'c'}") << false << QStringList{} << QVariant();
        QTest::newRow("null items") << J("{'items':null}") << false << QStringList{} << QVariant();
        QTest::newRow("items not a list")
            << J("{'items':{'id':'a'}}") << false << QStringList{} << QVariant();
        QTest::newRow("an item not an object")
            << J("{'items':['a']}") << false << QStringList{} << QVariant();
        // One unreadable item fails the whole page, so no shortened page is passed on.
        QTest::newRow("an item with a wrong type")
            << J("{'items':[{'id':1}]}") << false << QStringList{} << QVariant();
        QTest::newRow("cursor a number")
            << J("{'items':[],'next_cursor':2}") << false << QStringList{} << QVariant();
    }
    void page() {
        QFETCH(QByteArray, input);
        QFETCH(bool, readable);
        QFETCH(QStringList, ids);
        QFETCH(QVariant, cursor);
        // Rows that must throw end here, so their ids and cursor columns are placeholders that are
        // not compared.
        if (!readable) {
            QVERIFY_THROWS_EXCEPTION(DataFormatError, SongPage::fromMap(object(input)));
            return;
        }
        const SongPage page = SongPage::fromMap(object(input));
        QStringList read;
        for (const SongModel &song : page.items)
            read << song.id();
        QCOMPARE(read, ids);
        QCOMPARE(page.nextCursor.has_value(), cursor.isValid());
        if (cursor.isValid())
            QCOMPARE(*page.nextCursor, cursor.toString());
    }

    void scopeTextForm() {
        // The same text appears in the diagnostic names of the view models that take a scope, so a
        // change here changes those names too.
        QCOMPARE(toString(SongScope::all), QStringLiteral("SongScope.all"));
        QCOMPARE(toString(SongScope::favorites), QStringLiteral("SongScope.favorites"));
    }
};

OSTREL_TEST_GUILESS_MAIN(TestSongModel)
#include "tst_song_model.moc"
