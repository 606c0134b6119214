#pragma once

#include "core/preferences/preference_store.h"

#include <QDateTime>
#include <QJsonObject>
#include <QObject>

#include <memory>
#include <optional>

namespace ostrel {

// Preferences kept as one JSON file in the profile folder, readable only by its owner.
// Values are typed (text or list of texts), which an INI file could not keep apart.
class FilePreferenceStore : public QObject, public PreferenceStore {
    Q_OBJECT
public:
    // Opens the store, loading every value into memory. A missing file is an
    // empty store; a file that cannot be opened is an error. A file that opens but
    // cannot be parsed is moved aside (damagedFileName) and the store starts empty;
    // when it cannot be moved, the store writes nothing rather than overwrite it.
    static QCoro::Task<std::shared_ptr<FilePreferenceStore>> open(const QString &filePath);

    std::optional<QString> getString(const QString &key) const override;
    std::optional<QStringList> getStringList(const QString &key) const override;
    QCoro::Task<bool> setString(const QString &key, const QString &value) override;
    QCoro::Task<bool> setStringList(const QString &key, const QStringList &value) override;
    QCoro::Task<bool> remove(const QString &key) override;

    QString filePath() const { return m_filePath; }

    // The values of a file's content, or nullopt (and why, in `reason`) when it is
    // damaged: not JSON, or JSON that is not an object.
    static std::optional<QJsonObject> readContent(const QByteArray &content,
                                                  QString *reason = nullptr);
    // A store over given values that never writes (for checking the readers alone).
    static std::shared_ptr<FilePreferenceStore> inMemory(QJsonObject values);

    // Where a damaged file found at `when` is kept: beside it, named after it.
    static QString damagedFileName(const QString &filePath, const QDateTime &when);

private:
    explicit FilePreferenceStore(QString filePath, QJsonObject values);
    QCoro::Task<bool> persist();

    QString m_filePath;
    QJsonObject m_values;
    bool m_writable = true;
};

} // namespace ostrel
