/*
 * Turns one socket frame into a typed message, checking from the outside in: the frame must be
 * text, then parse as JSON, then be an object, and only then does its "type" decide which members
 * are read. Malformed JSON and a missing required member throw, while readable JSON that means
 * nothing here comes back as std::monostate. No state is kept between calls, so one bad frame does
 * not affect the next.
 */
#include "features/remote/model/remote_message_decoder.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <stdexcept>

namespace ostrel {

namespace {

[[noreturn]] void fail(const QString &reason) {
    throw std::runtime_error(reason.toStdString());
}

// A missing member reads as Undefined, which is no string, so it fails with the same reason as a
// number or a null. An empty string passes.
QString textMember(const QJsonObject &message, QLatin1String key, const QString &reason) {
    const QJsonValue value = message.value(key);
    if (!value.isString())
        fail(reason);
    return value.toString();
}

} // namespace

RemoteServerMessage decodeRemoteMessage(const RemoteFrame &frame) {
    const auto *text = std::get_if<QString>(&frame);
    if (!text)
        fail(QStringLiteral("a binary frame where a text message was expected"));
    // JSON allows no raw control character anywhere; Qt refuses all of them but NUL.
    const qsizetype nul = text->indexOf(QChar(0));
    // This offset counts UTF-16 units of the text, unlike the parser's offset further down, which
    // counts bytes of its UTF-8 form.
    if (nul >= 0)
        fail(QStringLiteral("control character at offset %1").arg(nul));
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        // Qt reads only objects and arrays at the top; any other JSON value is no
        // object either, and is ignored like one.
        const QJsonDocument wrapped = QJsonDocument::fromJson('[' + text->toUtf8() + ']');
        // For example, 42 is refused above but [42] holds one element, so it is ignored. The text
        // 1,2 gives two elements and an empty text none, so both go on to report the first error.
        if (wrapped.isArray() && wrapped.array().size() == 1)
            return std::monostate();
        fail(
            QStringLiteral("%1 at offset %2").arg(parseError.errorString()).arg(parseError.offset));
    }
    if (!document.isObject())
        return std::monostate();
    const QJsonObject message = document.object();
    const QJsonValue dataValue = message.value(QLatin1String("data"));
    // Data that is missing or no object becomes an empty object, so a command that carries none
    // still decodes.
    const QJsonObject data = dataValue.isObject() ? dataValue.toObject() : QJsonObject();
    const QJsonValue type = message.value(QLatin1String("type"));

    if (type == QLatin1String("devices")) {
        const QJsonValue list = message.value(QLatin1String("devices"));
        if (!list.isArray())
            fail(QStringLiteral("\"devices\" is not a list"));
        const QJsonArray entries = list.toArray();
        QList<RemoteDevice> devices;
        // A malformed entry at index 99 fails the whole message; one at index 100 is past the
        // limit and goes unnoticed.
        for (qsizetype i = 0; i < qMin(entries.size(), kMaxListedDevices); ++i) {
            const QJsonValue entry = entries.at(i);
            if (!entry.isObject())
                fail(QStringLiteral("a device is not an object"));
            devices.append(RemoteDevice::fromMap(entry.toObject()));
        }
        return devices;
    }
    if (type == QLatin1String("command")) {
        const QString from = textMember(message, QLatin1String("from"),
                                        QStringLiteral("the \"from\" of a command is not text"));
        const QString action =
            textMember(message, QLatin1String("action"),
                       QStringLiteral("the \"action\" of a command is not text"));
        return RemoteCommand{from, action, data};
    }
    if (type == QLatin1String("state")) {
        const QString from =
            textMember(message, QLatin1String("from"),
                       QStringLiteral("the \"from\" of a state message is not text"));
        return RemoteStateMessage{from, data};
    }
    if (type == QLatin1String("gone")) {
        return RemoteGone{
            textMember(message, QLatin1String("device"),
                       QStringLiteral("the \"device\" of a gone message is not text"))};
    }
    // A type that is missing or no text also ends here, since it equals none of the words above.
    return std::monostate();
}

} // namespace ostrel
