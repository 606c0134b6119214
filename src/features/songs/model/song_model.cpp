/*
 * Converts one song between its JSON object and an immutable record. Text goes through fromJson to
 * fromMap, which fills a fresh record and then hands it over as const, so that copies can share
 * it. toMap goes the other way and writes from the URLs as read, not from the resolved ones, so a
 * text that was refused as a URL still survives the round trip. Creation times are held as whole
 * microseconds since the epoch, and the helpers above the class methods parse and print them so
 * that the two directions agree, also before 1970.
 */
#include "features/songs/model/song_model.h"

#include "core/color_codec.h"
#include "core/json/json_read.h"
#include "core/network/server_origin.h"

#include <QCborArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

namespace ostrel {

namespace {

// Rounds towards minus infinity where C++ division rounds towards zero: -1 / 1000 is 0, but this
// gives -1. The remainder left over is then never negative for a positive divisor, which
// formatDateTimeMicros needs for instants before 1970.
qint64 floorDiv(qint64 a, qint64 b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// A URL that does not start with the base comes back whole.
QString stripBase(const QString &url, const QString &baseUrl) {
    return url.startsWith(baseUrl) ? url.mid(baseUrl.size()) : url;
}

// ISO-8601 date-time text to microseconds since the epoch; absent when it does not parse.
std::optional<qint64> parseDateTimeMicros(const QString &text) {
    // Separators are optional, and each smaller unit needs the one before it, so "20240131T0930"
    // reads as well as the long form. A zone is accepted only after a time.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d))"
                       R"((?:[T ](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?)"
                       R"((?: ?([zZ])| ?([+-])(\d\d)(?::?(\d\d))?)?)?$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // A group that took no part in the match is empty text and reads as 0, so a date alone means
    // midnight.
    auto number = [&](int group) { return match.captured(group).toInt(); };
    // The pattern checks only digit counts; QDate turns down days that do not exist, such as 30
    // February.
    const QDate date(number(1), number(2), number(3));
    const int hour = number(4), minute = number(5), second = number(6);
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    // The digits count from the decimal point, so they are padded on the right: ".5" becomes
    // 500000 microseconds, not 5.
    const QString fraction = match.captured(7);
    // Digits past the microsecond are dropped.
    const qint64 micros =
        fraction.isEmpty() ? 0 : fraction.left(6).leftJustified(6, u'0').toLongLong();
    // QTime holds milliseconds only. Of .123456 the 123 goes in here, and the 456 is added back in
    // the return value.
    const QTime time(hour, minute, second, int(micros / 1000));
    QDateTime instant;
    // Text without a zone is taken as this machine's local time, so the instant it gives depends
    // on the machine's time zone.
    if (match.hasCaptured(8)) {
        instant = QDateTime(date, time, Qt::UTC);
    } else if (match.hasCaptured(9)) {
        const int sign = match.captured(9) == u'-' ? -1 : 1;
        const int offsetHours = number(10), offsetMinutes = number(11);
        if (offsetHours > 23 || offsetMinutes > 59)
            return std::nullopt;
        // "+05:30" gives 5 * 3600 + 30 * 60 = 19800 seconds east of UTC.
        instant = QDateTime(date, time, Qt::OffsetFromUTC,
                            sign * (offsetHours * 3600 + offsetMinutes * 60));
    } else {
        instant = QDateTime(date, time, Qt::LocalTime);
    }
    if (!instant.isValid())
        return std::nullopt;
    // A six-digit year can lie past what microseconds in 64 bits hold; such a text is as
    // unreadable as "yesterday". The bound is the usual one for date-times on the wire:
    // 100,000,000 days either side of the epoch.
    constexpr qint64 kFarthestMillis = 100'000'000LL * 24 * 3600 * 1000;
    const qint64 millis = instant.toMSecsSinceEpoch();
    // Checked before the multiplication below: at the bound, 8.64e15 ms becomes 8.64e18
    // microseconds, which still fits in 64 bits.
    if (millis > kFarthestMillis || millis < -kFarthestMillis)
        return std::nullopt;
    // The rest is added forwards before the epoch too: 23:59:59.999999 UTC on 31 December 1969 is
    // -1 ms plus 999, so -1 microsecond. formatDateTimeMicros splits it the same way.
    return millis * 1000 + micros % 1000;
}

// The UTC text of an instant: three fraction digits, six when there are microseconds.
QString formatDateTimeMicros(qint64 micros) {
    const qint64 millis = floorDiv(micros, 1000);
    const qint64 extraMicros = micros - millis * 1000;
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC);
    const QDate date = utc.date();
    const QTime time = utc.time();
    const int year = date.year();
    // Years outside four digits get a sign and six digits, so 12024 is written "+012024", a form
    // parseDateTimeMicros reads back.
    QString text = year >= 0 && year <= 9999
                       ? QString::asprintf("%04d", year)
                       : QString::asprintf("%c%06d", year < 0 ? '-' : '+', std::abs(year));
    text += QString::asprintf("-%02d-%02dT%02d:%02d:%02d.%03d", date.month(), date.day(),
                              time.hour(), time.minute(), time.second(), time.msec());
    // The rest is 1 to 999 here and directly follows the milliseconds; the padding matters, as 7
    // must be written "007".
    if (extraMicros != 0)
        text += QString::asprintf("%03d", int(extraMicros));
    return text + u'Z';
}

// A level in dB, when `value` is a number within the bounds; absent otherwise.
std::optional<double> levelIn(const QJsonValue &value, double lowest, double highest) {
    if (!value.isDouble())
        return std::nullopt;
    const double level = value.toDouble();
    // Comparisons with NaN are false, so the two bounds alone would let it pass.
    if (!std::isfinite(level) || level < lowest || level > highest)
        return std::nullopt;
    return level;
}

} // namespace

// Gives every default-built model the same record to point at, so the accessors can dereference d
// without a null check.
std::shared_ptr<const SongModel::Data> SongModel::empty() {
    static const std::shared_ptr<const Data> none = std::make_shared<const Data>();
    return none;
}

SongModel SongModel::fromMap(const QJsonObject &map, const QString &baseUrl) {
    // Writable only inside this function. A throw further down discards the half-filled record, so
    // no caller sees one.
    auto data = std::make_shared<Data>();
    Data &song = *data;
    song.id = textOrEmpty(map, QStringLiteral("id"));
    const QString songPath = textOrEmpty(map, QStringLiteral("song_url"));
    const QString thumbnailPath = textOrEmpty(map, QStringLiteral("thumbnail_url"));
    // Joined without any check, because stripBase in toMap takes exactly this prefix off again.
    song.readSongUrl = baseUrl + songPath;
    song.readThumbnailUrl = baseUrl + thumbnailPath;
    song.songUrl = urlOnOrigin(baseUrl, songPath);
    song.thumbnailUrl = urlOnOrigin(baseUrl, thumbnailPath);
    song.artist = textOrEmpty(map, QStringLiteral("artist"));
    song.songName = textOrEmpty(map, QStringLiteral("song_name"));
    song.argb = colorFromHex(textOrEmpty(map, QStringLiteral("hex_code")));
    // A missing or unreadable time becomes the epoch itself, and toMap then writes it as
    // 1970-01-01T00:00:00.000Z.
    song.createdAtMicros =
        parseDateTimeMicros(textOrEmpty(map, QStringLiteral("created_at"))).value_or(0);

    // A missing or null waveform stays absent, while an empty list is a waveform without samples;
    // toMap keeps the two apart as null and [].
    const QJsonValue waveform = map.value(QLatin1String("waveform"));
    if (!waveform.isUndefined() && !waveform.isNull()) {
        if (!waveform.isArray())
            throw DataFormatError(
                QStringLiteral("The song member \"waveform\" must be a list, not %1.")
                    .arg(describeJsonType(waveform)));
        const QJsonArray samples = waveform.toArray();
        QList<double> reals;
        reals.reserve(samples.size());
        for (const QJsonValue &sample : samples) {
            if (!sample.isDouble())
                throw DataFormatError(
                    QStringLiteral("The song member \"waveform\" must hold numbers, not %1.")
                        .arg(describeJsonType(sample)));
            reals.append(sample.toDouble());
        }
        song.waveform = std::move(reals);
    }

    const QJsonValue favorite = map.value(QLatin1String("is_favorite"));
    // Only a JSON true counts; any other value, the text "true" included, reads as false without
    // throwing.
    song.isFavorite = favorite.isBool() && favorite.toBool();

    // Loudness runs from the gate's floor (−70 LUFS) to a few dB above full scale (a square
    // wave); a peak is a level at or below full scale, well clear of it for decoded overs.
    song.loudness = levelIn(map.value(QLatin1String("loudness")), -70, 10);
    // A peak without a usable loudness is dropped; toMap nests the two in the same way.
    if (song.loudness)
        song.peak = levelIn(map.value(QLatin1String("peak")), -200, 20);
    SongModel record;
    record.d = std::move(data);
    return record;
}

SongModel SongModel::fromJson(const QByteArray &json, const QString &baseUrl) {
    // JSON allows no raw control character anywhere; Qt refuses all of them but NUL.
    if (json.contains('\0'))
        throw DataFormatError(QStringLiteral("A song must not hold a raw control character."));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        throw DataFormatError(error.errorString());
    if (!document.isObject())
        throw DataFormatError(QStringLiteral("A song must be a JSON object."));
    return fromMap(document.object(), baseUrl);
}

OrderedJsonObject SongModel::toMap(const QString &baseUrl) const {
    OrderedJsonObject map;
    map.insert(QStringLiteral("id"), d->id);
    // Needs the base URL the record was read with. With another one the full URL is written, and a
    // later fromMap would put its base in front of that.
    map.insert(QStringLiteral("song_url"), stripBase(d->readSongUrl, baseUrl));
    map.insert(QStringLiteral("thumbnail_url"), stripBase(d->readThumbnailUrl, baseUrl));
    map.insert(QStringLiteral("artist"), d->artist);
    map.insert(QStringLiteral("song_name"), d->songName);
    map.insert(QStringLiteral("hex_code"), hexCode());
    map.insert(QStringLiteral("created_at"), formatDateTimeMicros(d->createdAtMicros));
    if (d->waveform) {
        QCborArray samples;
        for (const double sample : *d->waveform)
            samples.append(sample);
        map.insert(QStringLiteral("waveform"), samples);
    } else {
        map.insert(QStringLiteral("waveform"), QCborValue(QCborValue::Null));
    }
    map.insert(QStringLiteral("is_favorite"), d->isFavorite);
    if (d->loudness) {
        map.insert(QStringLiteral("loudness"), *d->loudness);
        if (d->peak)
            map.insert(QStringLiteral("peak"), *d->peak);
    }
    return map;
}

QString SongModel::shownText(const QString &text, qsizetype maxLength) {
    if (text.size() <= maxLength)
        return text;
    // One place goes to the ellipsis: 201 characters with a limit of 200 keep 199. When a pair
    // would be split, one fewer is kept.
    qsizetype kept = maxLength - 1;
    // Never half of a surrogate pair.
    if (kept > 0 && text.at(kept - 1).isHighSurrogate())
        --kept;
    return text.left(kept) + QChar(0x2026);
}

QString SongModel::hexCode() const {
    return colorToHex(color());
}

QDateTime SongModel::createdAt() const {
    // Rounds down, so an instant just before the epoch stays before it.
    return QDateTime::fromMSecsSinceEpoch(floorDiv(d->createdAtMicros, 1000), Qt::LocalTime);
}

} // namespace ostrel
