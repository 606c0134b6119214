#include "core/utils.h"

namespace ostrel {

QString _two(qint64 number) {
    return QString::number(number).rightJustified(2, QLatin1Char('0'));
}

QString formatDate(const QDateTime &dateTime) {
    const QDate date = dateTime.date();
    return _two(date.day()) + QLatin1Char('.') + _two(date.month()) + QLatin1Char('.') +
           QString::number(date.year());
}

QString formatDateTime(const QDateTime &dateTime) {
    const QTime time = dateTime.time();
    return formatDate(dateTime) + QLatin1Char(' ') + _two(time.hour()) + QLatin1Char(':') +
           _two(time.minute());
}

QString formatDuration(std::chrono::microseconds duration) {
    using namespace std::chrono;
    const qint64 hours = duration_cast<std::chrono::hours>(duration).count();
    const qint64 totalMinutes = duration_cast<minutes>(duration).count();
    const qint64 m = totalMinutes - 60 * hours;
    const qint64 s = duration_cast<seconds>(duration).count() - 60 * totalMinutes;
    if (hours < 1)
        return QString::number(m) + QLatin1Char(':') + _two(s);
    return QString::number(hours) + QLatin1Char(':') + _two(m) + QLatin1Char(':') + _two(s);
}

} // namespace ostrel
