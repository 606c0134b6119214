#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>

namespace ostrel {

// Text forms of dates and durations shown by the screens.
QString formatDate(const QDateTime &dateTime);
QString formatDateTime(const QDateTime &dateTime);
QString formatDuration(std::chrono::microseconds duration);

// The same helpers for QML (durations in milliseconds there).
class FormatFunctions : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Format)
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE QString date(const QDateTime &dateTime) const { return formatDate(dateTime); }
    Q_INVOKABLE QString dateTime(const QDateTime &dateTime) const {
        return formatDateTime(dateTime);
    }
    Q_INVOKABLE QString duration(qint64 milliseconds) const {
        return formatDuration(std::chrono::milliseconds(milliseconds));
    }
};

} // namespace ostrel
