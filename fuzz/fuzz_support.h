/*
 * Turns raw fuzz input into the forms the targets parse; object() builds on bytes() and returns
 * nothing unless the input is a JSON object.
 */
#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace ostrel::fuzz {

inline const QString kBaseUrl = QStringLiteral("https://music.example:8443");

inline QByteArray bytes(const uint8_t *data, size_t size) {
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// The input as a JSON object, when it is one.
inline std::optional<QJsonObject> object(const uint8_t *data, size_t size) {
    const QJsonDocument document = QJsonDocument::fromJson(bytes(data, size));
    // A failed parse leaves a null document, which ends here like an array.
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace ostrel::fuzz
