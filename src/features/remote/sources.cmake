list(APPEND OSTREL_SOURCES
    features/remote/repositories/remote_local_repository.h
)
