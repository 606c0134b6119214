/*
 * Awaits the play or toggle and turns an exception into text for the caller, or into nothing on
 * success.
 */
#include "features/player/viewmodel/play_reporting.h"

#include "features/player/viewmodel/player_viewmodel.h"

#include <QDebug>

namespace ostrel {

QCoro::Task<std::optional<QString>> playOrToggleReporting(CurrentSong *current, SongModel song) {
    QString failure;
    try {
        co_await current->playOrToggle(song);
    } catch (const HolderError &error) {
        failure = error.message();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    // An empty error text from what() is not null, so that failure is still reported.
    if (failure.isNull())
        co_return std::nullopt;
    qDebug().noquote() << QStringLiteral("Playback error: ") + failure;
    co_return QStringLiteral("Could not play this song: ") + failure;
}

} // namespace ostrel
