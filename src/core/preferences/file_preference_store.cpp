/*
 * Loads preferences from a JSON file into one in-memory object, answers reads from that object and
 * writes the whole of it back after a change. Opening parses the file and decides whether this run
 * may write at all. The setters and remove change m_values first and then hand over to persist,
 * which saves a snapshot on a later turn of the event loop. When m_writable is false, changes live
 * in memory only and the write tasks yield false.
 */
#include "core/preferences/file_preference_store.h"

#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <stdexcept>

namespace ostrel {

FilePreferenceStore::FilePreferenceStore(QString filePath, QJsonObject values)
    : m_filePath(std::move(filePath))
    , m_values(std::move(values)) {}

QString FilePreferenceStore::damagedFileName(const QString &filePath, const QDateTime &when) {
    // The time is converted to UTC before formatting, which the literal Z in the name relies on:
    // prefs.json found damaged at 07:08:09 UTC gets a name ending in T070809Z.
    return filePath + QStringLiteral(".damaged-") +
           when.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

std::optional<QJsonObject> FilePreferenceStore::readContent(const QByteArray &content,
                                                            QString *reason) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    // Valid JSON with an array at the top parses without error, so the object check is separate
    // and gets its own reason below.
    if (error.error == QJsonParseError::NoError && document.isObject())
        return document.object();
    if (reason)
        *reason = error.error == QJsonParseError::NoError ? QStringLiteral("not a JSON object")
                                                          : error.errorString();
    return std::nullopt;
}

std::shared_ptr<FilePreferenceStore> FilePreferenceStore::inMemory(QJsonObject values) {
    // The constructor is private, so std::make_shared cannot reach it; the same holds in open.
    auto store = std::shared_ptr<FilePreferenceStore>(new FilePreferenceStore(QString(), values));
    store->m_writable = false;
    return store;
}

QCoro::Task<std::shared_ptr<FilePreferenceStore>>
FilePreferenceStore::open(const QString &filePath) {
    QJsonObject values;
    bool writable = true;
    QFile file(filePath);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(QStringLiteral("Cannot open %1: %2")
                                         .arg(filePath, file.errorString())
                                         .toStdString());
        const QByteArray content = file.readAll();
        file.close();
        QString reason;
        if (std::optional<QJsonObject> read = readContent(content, &reason)) {
            values = std::move(*read);
        } else {
            // A damaged file must not stop the program, but it still holds the token, the
            // device id and the recently played lists: it is kept for whoever can mend
            // it, and the run starts empty.
            QString aside = damagedFileName(filePath, QDateTime::currentDateTimeUtc());
            // The name is only exact to the second, so a second damaged file in that second finds
            // it taken and gets "-2", the next one "-3". QFile::rename does not overwrite an
            // existing file, so a free name is needed.
            for (int n = 2; QFile::exists(aside); ++n)
                aside = damagedFileName(filePath, QDateTime::currentDateTimeUtc()) +
                        QStringLiteral("-%1").arg(n);
            if (QFile::rename(filePath, aside)) {
                qWarning("Preferences in %s could not be read (%s); kept as %s, starting empty",
                         qPrintable(filePath), qPrintable(reason), qPrintable(aside));
            } else {
                // The unreadable file is still at filePath and a save would replace it; with the
                // flag off, persist ends before it touches the disk.
                writable = false;
                qWarning("Preferences in %s could not be read (%s) nor moved aside; starting "
                         "empty and saving nothing this run",
                         qPrintable(filePath), qPrintable(reason));
            }
        }
    }
    auto store = std::shared_ptr<FilePreferenceStore>(new FilePreferenceStore(filePath, values));
    store->m_writable = writable;
    co_return store;
}

std::optional<QString> FilePreferenceStore::getString(const QString &key) const {
    const QJsonValue value = m_values.value(key);
    // A missing key gives an undefined value, so it ends here just like a value of another type. A
    // stored empty text is returned as a text.
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<QStringList> FilePreferenceStore::getStringList(const QString &key) const {
    const QJsonValue value = m_values.value(key);
    if (!value.isArray())
        return std::nullopt;
    QStringList list;
    // An item that is not a text becomes an empty text, so the list keeps the length and positions
    // of the stored array.
    for (const QJsonValue &item : value.toArray())
        list.append(item.toString());
    return list;
}

QCoro::Task<bool> FilePreferenceStore::setString(const QString &key, const QString &value) {
    m_values.insert(key, value);
    return persist();
}

QCoro::Task<bool> FilePreferenceStore::setStringList(const QString &key, const QStringList &value) {
    m_values.insert(key, QJsonArray::fromStringList(value));
    return persist();
}

QCoro::Task<bool> FilePreferenceStore::remove(const QString &key) {
    m_values.remove(key);
    return persist();
}

QCoro::Task<bool> FilePreferenceStore::persist() {
    // The values are in memory already; the file is written on the next turn of
    // the event loop, with everything that changed until then.
    const QByteArray content = QJsonDocument(m_values).toJson(QJsonDocument::Compact);
    // Content, path and flag are copied before the task suspends; the code after the suspension
    // uses no member, so it does not depend on the store still existing.
    const QString path = m_filePath;
    const bool writable = m_writable;
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!writable)
        co_return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        co_return false;
    // The owner-only permissions are set before the content is written, so the token is not first
    // written under wider ones.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(content);
    // QSaveFile writes to a temporary file and replaces the real one only here. After a failed
    // write, commit gives false and the previous file stays.
    co_return file.commit();
}

} // namespace ostrel
