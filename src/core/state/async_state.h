#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <source_location>
#include <utility>

namespace ostrel {

#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
// clang 14 (the fuzz builds) has no std::source_location: traces are empty there.
struct SourceLocation {
    static constexpr SourceLocation current() { return {}; }
    constexpr const char *file_name() const { return ""; }
    constexpr unsigned line() const { return 0; }
    constexpr const char *function_name() const { return ""; }
};
#endif

// The error a holder raises: the text a screen shows unchanged, and where it was raised.
class HolderError : public std::exception {
public:
    explicit HolderError(QString message, SourceLocation where = SourceLocation::current())
        : m_message(std::move(message))
        , m_utf8(m_message.toUtf8())
        , m_trace(QStringLiteral("%1:%2 (%3)")
                      .arg(QString::fromUtf8(where.file_name()))
                      .arg(where.line())
                      .arg(QString::fromUtf8(where.function_name()))) {}

    const QString &message() const { return m_message; }
    const QString &trace() const { return m_trace; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
    QString m_trace;
};

// State of an asynchronous holder: loading, data or error. While a holder
// rebuilds, the last data or error stays readable beside the new loading flag.
template <class T> class AsyncState {
public:
    enum class Kind { Loading, Data, Error };

    static AsyncState loading() { return AsyncState{}; }
    static AsyncState data(T value) {
        AsyncState s;
        s.m_loading = false;
        s.m_value = std::move(value);
        return s;
    }
    static AsyncState error(HolderError error) {
        AsyncState s;
        s.m_loading = false;
        s.m_error = std::move(error);
        return s;
    }

    // A loading state that keeps what `previous` held.
    static AsyncState loadingAfter(const AsyncState &previous) {
        AsyncState s = previous;
        s.m_loading = true;
        return s;
    }

    Kind kind() const {
        if (m_loading)
            return Kind::Loading;
        return m_error ? Kind::Error : Kind::Data;
    }
    bool isLoading() const { return m_loading; }
    bool hasValue() const { return m_value.has_value(); }
    bool hasError() const { return m_error.has_value(); }
    const std::optional<T> &value() const { return m_value; }
    const std::optional<HolderError> &error() const { return m_error; }
    QString errorMessage() const { return m_error ? m_error->message() : QString(); }

private:
    AsyncState() = default;

    bool m_loading = true;
    std::optional<T> m_value;
    std::optional<HolderError> m_error;
};

} // namespace ostrel
