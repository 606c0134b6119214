#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace ostrel {

// The message of a required field that holds nothing but white space, or "" when it is valid.
inline QString missingFieldMessage(const QString &hint, const QString &text) {
    return text.trimmed().isEmpty() ? hint + QStringLiteral(" is missing") : QString();
}

class FieldValidation : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Validation)
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE QString missingMessage(const QString &hint, const QString &text) const {
        return missingFieldMessage(hint, text);
    }
};

} // namespace ostrel
