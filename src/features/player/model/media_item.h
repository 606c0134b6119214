#pragma once

#include "core/background_audio/audio_engine.h"
#include "features/songs/model/song_model.h"

namespace ostrel {

// The media description of a song: id, title, artist, artwork (absent when the
// thumbnail address does not parse), playable.
MediaDescription mediaItemFor(const SongModel &song);

} // namespace ostrel
