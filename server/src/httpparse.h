#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace ostrel {

struct HttpRequestHead {
    QByteArray method;
    QByteArray target; // as sent
    QString path;      // percent-decoded
    QByteArray rawQuery;
    int minorVersion = 1;
    std::vector<std::pair<QByteArray, QByteArray>> headers; // names in lowercase
    std::optional<qint64> contentLength;
    bool chunked = false;

    // First value of a header, or an empty array.
    QByteArray header(QByteArrayView lowercaseName) const;
    bool hasHeader(QByteArrayView lowercaseName) const;
    bool keepAlive() const;
    bool isWebSocketUpgrade() const;
};

enum class HeadStatus { Incomplete, Complete, Invalid, TooLarge };

struct HeadParseResult {
    HeadStatus status = HeadStatus::Incomplete;
    qsizetype consumed = 0; // bytes of the head, including the blank line
    QString error;
};

// Parses one request head from the start of data. Lines may end in CRLF or a bare LF.
HeadParseResult parseRequestHead(QByteArrayView data, qsizetype maxHeadBytes, HttpRequestHead &out);

// Query "a=1&b=x+y": '+' is a space, pairs in order. Fails on bad escapes or bad UTF-8.
std::optional<QList<std::pair<QString, QString>>> parseQuery(QByteArrayView query);
// The first value given for `name`, empty or not: every reader of a query takes the same
// copy of a repeated parameter, so a check cannot pass on one copy and the use take another.
QString firstQueryValue(const QList<std::pair<QString, QString>> &query, QLatin1String name);

// Decodes %XX escapes; fails on malformed escapes, NUL bytes or invalid UTF-8.
std::optional<QString> percentDecodeUtf8(QByteArrayView text, bool plusIsSpace);

struct ByteRange {
    enum Kind { Whole, Partial, Unsatisfiable } kind = Whole;
    qint64 first = 0;
    qint64 last = -1; // inclusive
};

// A single "bytes=" range against a file of the given size. Anything else (other units,
// several ranges, garbage) asks for the whole file, as a server may ignore Range.
ByteRange parseRange(QByteArrayView header, qint64 size);

// The token of "Authorization: Bearer <token>", if that is what the header holds.
std::optional<QByteArray> bearerToken(QByteArrayView authorization);

// The media type (lowercase) and one parameter of a Content-Type value.
QByteArray mediaType(QByteArrayView contentType);
std::optional<QByteArray> mediaTypeParameter(QByteArrayView contentType, QByteArrayView name);

} // namespace ostrel
