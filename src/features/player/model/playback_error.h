#pragma once

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace ostrel {

// A playback failure for the user, as the text to show.
class PlaybackError {
    Q_GADGET
    QML_VALUE_TYPE(playbackError)
    Q_PROPERTY(QString message MEMBER message CONSTANT)
public:
    PlaybackError() = default;
    explicit PlaybackError(QString message)
        : message(std::move(message)) {}
    QString message;
};

} // namespace ostrel
