#pragma once

#include "core/json/json_read.h"
#include "core/json/ordered_json.h"

#include <QJsonObject>
#include <QMetaType>
#include <QString>

#include <optional>

namespace ostrel {

// The signed-in user. Every field is a text and never absent; `token` is empty when
// the record came without one.
class UserModel {
    Q_GADGET
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString email READ email CONSTANT)
    // The token stays out of QML on purpose: no view has a use for it.
public:
    UserModel() = default;
    UserModel(QString id, QString name, QString email, QString token);

    const QString &id() const { return m_id; }
    const QString &name() const { return m_name; }
    const QString &email() const { return m_email; }
    const QString &token() const { return m_token; }

    // A missing or null member reads as the empty text; any other non-text value
    // throws DataFormatError.
    static UserModel fromMap(const QJsonObject &map);
    // "id", "name", "email", "token", in this order.
    OrderedJsonObject toMap() const;
    // The text must hold a JSON object; throws DataFormatError otherwise.
    static UserModel fromJson(const QString &json);
    QByteArray toJson() const;

    // Each field given replaces the current one; fields not given keep their value.
    // The same user with another token.
    UserModel withToken(QString token) const { return copyWith({}, {}, {}, std::move(token)); }
    UserModel copyWith(std::optional<QString> id = std::nullopt,
                       std::optional<QString> name = std::nullopt,
                       std::optional<QString> email = std::nullopt,
                       std::optional<QString> token = std::nullopt) const;

    bool operator==(const UserModel &) const = default;

private:
    QString m_id;
    QString m_name;
    QString m_email;
    QString m_token;
};

// The four fields' hashes combined by exclusive or.
size_t qHash(const UserModel &user, size_t seed = 0) noexcept;

} // namespace ostrel

template <> struct std::hash<ostrel::UserModel> {
    size_t operator()(const ostrel::UserModel &user) const noexcept { return ostrel::qHash(user); }
};

Q_DECLARE_METATYPE(ostrel::UserModel)
