#pragma once

#include <QByteArray>
#include <QStringView>

#include <vector>

namespace ostrel {

// Compact JSON writer that keeps keys in the order they are written. QJsonObject sorts
// its keys, and the song and user objects are meant to read in their documented order.
class JsonWriter {
public:
    JsonWriter &beginObject();
    JsonWriter &endObject();
    JsonWriter &beginArray();
    JsonWriter &endArray();
    JsonWriter &key(QStringView name);
    JsonWriter &value(QStringView text);
    JsonWriter &value(const QString &text) { return value(QStringView(text)); }
    // Without this, u"literal" would pick the bool overload.
    JsonWriter &value(const char16_t *text) { return value(QStringView(text)); }
    JsonWriter &value(const char *latin1) = delete;
    JsonWriter &value(qint64 number);
    JsonWriter &value(int number) { return value(qint64(number)); }
    JsonWriter &value(double number);
    JsonWriter &value(bool flag);
    JsonWriter &null();
    // Appends an already encoded JSON value.
    JsonWriter &raw(const QByteArray &json);

    QByteArray take() { return std::move(out_); }

    static void appendString(QByteArray &out, QStringView text);

private:
    void separate();

    QByteArray out_;
    std::vector<bool> hasItems_;
    bool afterKey_ = false;
};

// {"detail": text}
QByteArray detailJson(QStringView detail);

} // namespace ostrel
