list(APPEND OSTREL_SOURCES
    features/songs/model/song_model.cpp features/songs/model/song_model.h
    features/songs/model/song_page.cpp features/songs/model/song_page.h
    features/songs/model/song_scope.h
    features/songs/repositories/songs_local_repository.cpp features/songs/repositories/songs_local_repository.h
    features/songs/repositories/songs_repository.cpp features/songs/repositories/songs_repository.h
    features/songs/viewmodel/favorites_viewmodel.cpp features/songs/viewmodel/favorites_viewmodel.h
    features/songs/viewmodel/recently_played_viewmodel.cpp features/songs/viewmodel/recently_played_viewmodel.h
    features/songs/viewmodel/search_query_viewmodel.h
    features/songs/viewmodel/selected_song_viewmodel.h
    features/songs/viewmodel/song_list_viewmodel.cpp features/songs/viewmodel/song_list_viewmodel.h
    features/songs/view/cover_images.cpp features/songs/view/cover_images.h
    features/songs/view/songs_screen_model.cpp features/songs/view/songs_screen_model.h
    features/songs/view/songs_screen_rules.cpp features/songs/view/songs_screen_rules.h
    features/songs/view/widgets/pull_to_refresh_state.cpp features/songs/view/widgets/pull_to_refresh_state.h
    features/songs/view/widgets/search_debounce.cpp features/songs/view/widgets/search_debounce.h
    features/songs/view/widgets/song_search_field_state.cpp features/songs/view/widgets/song_search_field_state.h
    features/songs/view/recently_played_watch.cpp features/songs/view/recently_played_watch.h
    features/songs/view/song_list_model.cpp features/songs/view/song_list_model.h
    features/songs/view/widgets/favorite_button_state.cpp features/songs/view/widgets/favorite_button_state.h
)
list(APPEND OSTREL_QML_FILES
    features/songs/view/SongDetailPane.qml
    features/songs/view/SongListArea.qml
    features/songs/view/SongsScreen.qml
    features/songs/view/widgets/CardPlayButton.qml
    features/songs/view/widgets/CoverImage.qml
    features/songs/view/widgets/FavoriteButton.qml
    features/songs/view/widgets/HomePage.qml
    features/songs/view/widgets/IconAction.qml
    features/songs/view/widgets/LatestSongsCarousel.qml
    features/songs/view/widgets/RecentlyPlayedGrid.qml
    features/songs/view/widgets/RefreshIndicator.qml
    features/songs/view/widgets/RowPlayButton.qml
    features/songs/view/widgets/SongCard.qml
    features/songs/view/widgets/SongRow.qml
    features/songs/view/widgets/SongRows.qml
    features/songs/view/widgets/SongSearchField.qml
    features/songs/view/widgets/UploadEntry.qml
)
