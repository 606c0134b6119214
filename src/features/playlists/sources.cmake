list(APPEND OSTREL_SOURCES
    features/playlists/model/playlist_model.cpp features/playlists/model/playlist_model.h
    features/playlists/repositories/playlists_repository.cpp
    features/playlists/repositories/playlists_repository.h
    features/playlists/viewmodel/playlists_viewmodel.cpp features/playlists/viewmodel/playlists_viewmodel.h
    features/playlists/viewmodel/playlist_songs_viewmodel.cpp
    features/playlists/viewmodel/playlist_songs_viewmodel.h
)
