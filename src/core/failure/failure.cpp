/*
 * Turns a caught exception into the text shown to the user: one fixed message for NetworkError,
 * what() read as UTF-8 otherwise.
 */
#include "core/failure/failure.h"

namespace ostrel {

AppFailure AppFailure::fromError(const std::exception &error, const QString &serverUrl) {
    if (dynamic_cast<const NetworkError *>(&error))
        return AppFailure(QStringLiteral("Cannot reach the server (") + serverUrl +
                          QStringLiteral("). Check your connection and the server address."));
    return AppFailure(QString::fromUtf8(error.what()));
}

} // namespace ostrel
