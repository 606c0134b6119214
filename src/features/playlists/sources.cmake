list(APPEND OSTREL_SOURCES
    features/playlists/model/playlist_model.cpp features/playlists/model/playlist_model.h
    features/playlists/repositories/playlists_repository.cpp
    features/playlists/repositories/playlists_repository.h
    features/playlists/viewmodel/playlists_viewmodel.cpp features/playlists/viewmodel/playlists_viewmodel.h
    features/playlists/viewmodel/playlist_songs_viewmodel.cpp
    features/playlists/viewmodel/playlist_songs_viewmodel.h
    features/playlists/view/keyed_rows.h
    features/playlists/view/playlist_rows_model.cpp features/playlists/view/playlist_rows_model.h
    features/playlists/view/playlists_panel_model.cpp features/playlists/view/playlists_panel_model.h
    features/playlists/view/playlist_screen_model.cpp features/playlists/view/playlist_screen_model.h
)
list(APPEND OSTREL_QML_FILES
    features/playlists/view/AddToPlaylistDialog.qml
    features/playlists/view/DeletePlaylistDialog.qml
    features/playlists/view/PlaylistNameDialog.qml
    features/playlists/view/PlaylistRow.qml
    features/playlists/view/PlaylistScreen.qml
    features/playlists/view/PlaylistsSection.qml
    features/playlists/view/SongContextMenu.qml
    features/playlists/view/SongMenuLoader.qml
)
