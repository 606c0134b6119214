#pragma once

#include "features/songs/model/song_model.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace ostrel {

class CurrentSong;

// Plays the song, or toggles it when it is already current, for a screen that shows its own
// message: a failure is logged as the "Playback error: " line and comes back as the text to
// show ("Could not play this song: " and the error); nothing is thrown.
QCoro::Task<std::optional<QString>> playOrToggleReporting(CurrentSong *current, SongModel song);

} // namespace ostrel
