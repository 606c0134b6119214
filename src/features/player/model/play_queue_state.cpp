#include "features/player/model/play_queue_state.h"

namespace ostrel {

QString queueRepeatName(QueueRepeat repeat) {
    switch (repeat) {
    case QueueRepeat::off:
        return QStringLiteral("off");
    case QueueRepeat::all:
        return QStringLiteral("all");
    case QueueRepeat::one:
        return QStringLiteral("one");
    }
    return QStringLiteral("off");
}

QString queueRepeatText(QueueRepeat repeat) {
    return QStringLiteral("QueueRepeat.") + queueRepeatName(repeat);
}

QueueRepeat queueRepeatFromName(const QString &name) {
    for (QueueRepeat repeat : {QueueRepeat::off, QueueRepeat::all, QueueRepeat::one})
        if (queueRepeatName(repeat) == name)
            return repeat;
    return QueueRepeat::off;
}

QueueRepeat nextQueueRepeat(QueueRepeat repeat) {
    return static_cast<QueueRepeat>((static_cast<int>(repeat) + 1) % 3);
}

} // namespace ostrel
