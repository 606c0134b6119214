/*
 * Converts the user between a value, a JSON object and JSON text. Text is read through fromMap and
 * written through toMap, so both directions use the same four member names, and changed copies are
 * built by copyWith.
 */
#include "features/auth/model/user_model.h"

namespace ostrel {

UserModel::UserModel(QString id, QString name, QString email, QString token)
    : m_id(std::move(id))
    , m_name(std::move(name))
    , m_email(std::move(email))
    , m_token(std::move(token)) {}

UserModel UserModel::fromMap(const QJsonObject &map) {
    return UserModel(
        textOrEmpty(map, QStringLiteral("id")), textOrEmpty(map, QStringLiteral("name")),
        textOrEmpty(map, QStringLiteral("email")), textOrEmpty(map, QStringLiteral("token")));
}

OrderedJsonObject UserModel::toMap() const {
    return {{QStringLiteral("id"), m_id},
            {QStringLiteral("name"), m_name},
            {QStringLiteral("email"), m_email},
            {QStringLiteral("token"), m_token}};
}

UserModel UserModel::fromJson(const QString &json) {
    return fromMap(requireObject(parseJsonValue(json), QStringLiteral("the user")));
}

QByteArray UserModel::toJson() const {
    return toMap().toJson();
}

UserModel UserModel::copyWith(std::optional<QString> id, std::optional<QString> name,
                              std::optional<QString> email, std::optional<QString> token) const {
    // An optional holding an empty text still replaces the field; only nullopt keeps it, so
    // withToken with "" clears the token.
    return UserModel(id.value_or(m_id), name.value_or(m_name), email.value_or(m_email),
                     token.value_or(m_token));
}

size_t qHash(const UserModel &user, size_t seed) noexcept {
    // Uses only fields that operator== compares, so equal users get equal hashes, as hashed
    // containers require.
    return qHash(user.id(), seed) ^ qHash(user.name(), seed) ^ qHash(user.email(), seed) ^
           qHash(user.token(), seed);
}

} // namespace ostrel
