#pragma once

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

namespace ostrel {

// The key-value preference store: every value is in memory once the store is
// open, reads are synchronous, and a write is visible to reads at once while
// its task completes when the value has been persisted.
class PreferenceStore {
public:
    virtual ~PreferenceStore() = default;

    virtual std::optional<QString> getString(const QString &key) const = 0;
    virtual std::optional<QStringList> getStringList(const QString &key) const = 0;
    virtual QCoro::Task<bool> setString(const QString &key, const QString &value) = 0;
    virtual QCoro::Task<bool> setStringList(const QString &key, const QStringList &value) = 0;
    virtual QCoro::Task<bool> remove(const QString &key) = 0;
};

} // namespace ostrel
