#include "core/preferences/file_preference_store.h"

#include <QCoro/QCoroTimer>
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

QCoro::Task<std::shared_ptr<FilePreferenceStore>>
FilePreferenceStore::open(const QString &filePath) {
    QJsonObject values;
    QFile file(filePath);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(QStringLiteral("Cannot open %1: %2")
                                         .arg(filePath, file.errorString())
                                         .toStdString());
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        // A damaged file must not stop the program: it starts as a fresh profile.
        if (error.error == QJsonParseError::NoError && document.isObject())
            values = document.object();
        else
            qWarning("Preferences in %s could not be read; starting empty", qPrintable(filePath));
    }
    co_return std::shared_ptr<FilePreferenceStore>(new FilePreferenceStore(filePath, values));
}

std::optional<QString> FilePreferenceStore::getString(const QString &key) const {
    const QJsonValue value = m_values.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<QStringList> FilePreferenceStore::getStringList(const QString &key) const {
    const QJsonValue value = m_values.value(key);
    if (!value.isArray())
        return std::nullopt;
    QStringList list;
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
    const QString path = m_filePath;
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        co_return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(content);
    co_return file.commit();
}

} // namespace ostrel
