#pragma once

#include <QString>

#include <exception>
#include <utility>
#include <variant>

namespace ostrel {

// A failed exchange with the server: the complete text for the user.
class AppFailure {
public:
    explicit AppFailure(QString message)
        : m_message(std::move(message)) {}

    // The failure for a caught error: network errors, time-outs and the HTTP
    // client's own errors become the "Cannot reach the server (" message for
    // `serverUrl`; any other error keeps its own description.
    static AppFailure fromError(const std::exception &error, const QString &serverUrl);

    const QString &message() const { return m_message; }
    QString toString() const { return QStringLiteral("AppFailure(message: ") + m_message + ')'; }
    bool operator==(const AppFailure &) const = default;

private:
    QString m_message;
};

// The network family of errors that fromError turns into the "Cannot reach" message.
class NetworkError : public std::exception {
public:
    explicit NetworkError(QString description)
        : m_description(std::move(description))
        , m_utf8(m_description.toUtf8()) {}
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_description;
    QByteArray m_utf8;
};

// Either a failure or the success value; repository calls return it and never throw.
template <class T> class Result {
public:
    Result(T value)
        : m_value(std::move(value)) {}
    Result(AppFailure failure)
        : m_value(std::move(failure)) {}

    bool isSuccess() const { return std::holds_alternative<T>(m_value); }
    bool isFailure() const { return !isSuccess(); }
    const T &value() const { return std::get<T>(m_value); }
    T &value() { return std::get<T>(m_value); }
    const AppFailure &failure() const { return std::get<AppFailure>(m_value); }

private:
    std::variant<T, AppFailure> m_value;
};

// The success value of calls that return nothing.
struct Unit {
    bool operator==(const Unit &) const = default;
};

} // namespace ostrel
