list(APPEND OSTREL_SOURCES
    features/songs/model/ordered_json_object.cpp features/songs/model/ordered_json_object.h
    features/songs/model/song_model.cpp features/songs/model/song_model.h
    features/songs/model/song_page.cpp features/songs/model/song_page.h
    features/songs/model/song_scope.h
    features/songs/repositories/songs_local_repository.cpp features/songs/repositories/songs_local_repository.h
)
