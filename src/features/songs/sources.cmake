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
    features/songs/view/recently_played_watch.cpp features/songs/view/recently_played_watch.h
    features/songs/view/song_list_model.cpp features/songs/view/song_list_model.h
    features/songs/view/song_list_watch.cpp features/songs/view/song_list_watch.h
    features/songs/view/widgets/favorite_button_state.cpp features/songs/view/widgets/favorite_button_state.h
)
list(APPEND OSTREL_QML_FILES
    features/songs/view/widgets/FavoriteButton.qml
)
