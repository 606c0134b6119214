#pragma once

#include "core/background_audio/audio_engine.h"
#include "features/songs/model/song_model.h"

namespace ostrel {

// The media description of a song: id, title, artist, artwork (absent when the
// thumbnail address does not parse), playable, and its loudness.
MediaDescription mediaItemFor(const SongModel &song);
// The song's loudness as the engine takes it; none when the server did not measure it.
std::optional<SourceLoudness> loudnessOf(const SongModel &song);

} // namespace ostrel
