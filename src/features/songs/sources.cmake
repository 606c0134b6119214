list(APPEND OSTREL_SOURCES
    features/songs/repositories/songs_local_repository.h
)
