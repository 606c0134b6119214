#pragma once

#include <QByteArray>
#include <QCborValue>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace ostrel {

// A JSON object that keeps its keys in insertion order, for records whose
// written form has a fixed key order (QJsonObject sorts its keys). Values are
// CBOR values because they keep a real 1.0 apart from the integer 1.
class OrderedJsonObject {
public:
    using Entry = std::pair<QString, QCborValue>;

    // Appends the key, or replaces its value where it already stands.
    void insert(const QString &key, const QCborValue &value);

    bool contains(const QString &key) const;
    QCborValue value(const QString &key) const;
    QStringList keys() const;
    qsizetype size() const { return m_entries.size(); }
    const QList<Entry> &entries() const { return m_entries; }

    // The same members without their order, for code that reads values only.
    QJsonObject toObject() const;
    // Compact JSON text with the keys in their order.
    QByteArray toJson() const;

private:
    QList<Entry> m_entries;
};

// Compact JSON text of a value. Reals always show a fraction or an exponent
// (1.0, not 1), so that a list of reals reads back as reals in any decoder.
QByteArray toCompactJson(const QCborValue &value);

} // namespace ostrel
