#pragma once

#include <QByteArray>
#include <QCborMap>
#include <QCborValue>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <utility>

namespace ostrel {

// The one JSON writer of the program: an object that keeps its keys in insertion
// order, for records and messages whose written form has a fixed key order
// (QJsonObject sorts its keys). Values are CBOR values because they keep a real 1.0
// apart from the integer 1; nested objects are CBOR maps, which keep their order too.
class OrderedJsonObject {
public:
    using Entry = std::pair<QString, QCborValue>;

    OrderedJsonObject() = default;
    OrderedJsonObject(std::initializer_list<Entry> entries) {
        for (const Entry &entry : entries)
            insert(entry.first, entry.second);
    }

    // Appends the key, or replaces its value where it already stands.
    void insert(const QString &key, const QCborValue &value);
    void insert(const QString &key, const OrderedJsonObject &object) {
        insert(key, QCborValue(object.toCborMap()));
    }

    bool contains(const QString &key) const;
    QCborValue value(const QString &key) const;
    QStringList keys() const;
    qsizetype size() const { return m_entries.size(); }
    const QList<Entry> &entries() const { return m_entries; }

    // The same members without their order, for code that reads values only.
    QJsonObject toObject() const;
    // The same members in their order, to nest inside another object or a list.
    QCborMap toCborMap() const;
    // Compact JSON text with the keys in their order.
    QByteArray toJson() const;

private:
    QList<Entry> m_entries;
};

// Compact JSON text of a value. Reals always show a fraction or an exponent
// (1.0, not 1), so that a list of reals reads back as reals in any decoder.
QByteArray toCompactJson(const QCborValue &value);

} // namespace ostrel
