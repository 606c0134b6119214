/*
 * Builds the audio engine's description of a song from the song's model, leaving artwork and
 * loudness unset when the song has none to give.
 */
#include "features/player/model/media_item.h"

namespace ostrel {

MediaDescription mediaItemFor(const SongModel &song) {
    MediaDescription media;
    media.id = song.id();
    media.title = song.shownSongName();
    media.artist = song.shownArtist();
    const QUrl artwork(song.thumbnailUrl(), QUrl::TolerantMode);
    if (artwork.isValid() && !song.thumbnailUrl().isEmpty())
        media.artworkUri = artwork;
    media.playable = true;
    media.loudness = loudnessOf(song);
    return media;
}

std::optional<SourceLoudness> loudnessOf(const SongModel &song) {
    if (!song.loudness())
        return std::nullopt;
    // The peak travels only together with a measured loudness.
    return SourceLoudness{*song.loudness(), song.peak()};
}

} // namespace ostrel
