/*
 * Builds locale-independent texts for dates and durations; the date-time form is the date form
 * plus hours and minutes.
 */
#include "core/utils.h"

namespace ostrel {

namespace {

QString twoDigits(qint64 number) {
    // Pads but never cuts: 7 gives "07" and 123 stays "123".
    return QString::number(number).rightJustified(2, QLatin1Char('0'));
}

} // namespace

QString formatDate(const QDateTime &dateTime) {
    const QDate date = dateTime.date();
    return twoDigits(date.day()) + QLatin1Char('.') + twoDigits(date.month()) + QLatin1Char('.') +
           QString::number(date.year());
}

QString formatDateTime(const QDateTime &dateTime) {
    const QTime time = dateTime.time();
    return formatDate(dateTime) + QLatin1Char(' ') + twoDigits(time.hour()) + QLatin1Char(':') +
           twoDigits(time.minute());
}

QString formatDuration(std::chrono::microseconds duration) {
    using namespace std::chrono;
    const qint64 hours = duration_cast<std::chrono::hours>(duration).count();
    const qint64 totalMinutes = duration_cast<minutes>(duration).count();
    // Minutes and seconds are what the larger units leave over, fractions cut: 3725.9 s has 1 hour
    // and 62 whole minutes, so m is 2, s is 5 and the text is "1:02:05"; 65 s gives "1:05".
    const qint64 m = totalMinutes - 60 * hours;
    const qint64 s = duration_cast<seconds>(duration).count() - 60 * totalMinutes;
    if (hours < 1)
        return QString::number(m) + QLatin1Char(':') + twoDigits(s);
    return QString::number(hours) + QLatin1Char(':') + twoDigits(m) + QLatin1Char(':') +
           twoDigits(s);
}

} // namespace ostrel
