list(APPEND OSTREL_SOURCES
    features/playlists/model/playlist_model.cpp features/playlists/model/playlist_model.h
    features/playlists/repositories/playlists_repository.cpp
    features/playlists/repositories/playlists_repository.h
)
