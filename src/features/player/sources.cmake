list(APPEND OSTREL_SOURCES
    features/player/model/media_item.cpp features/player/model/media_item.h
    features/player/model/play_queue_state.cpp features/player/model/play_queue_state.h
    features/player/model/playback_error.h
    features/player/repositories/play_queue_local_repository.cpp features/player/repositories/play_queue_local_repository.h
    features/player/viewmodel/audio_player_viewmodel.cpp features/player/viewmodel/audio_player_viewmodel.h
    features/player/viewmodel/play_queue_viewmodel.cpp features/player/viewmodel/play_queue_viewmodel.h
    features/player/viewmodel/normalize_volume.cpp features/player/viewmodel/normalize_volume.h
    features/player/viewmodel/playback_timers.cpp features/player/viewmodel/playback_timers.h
    features/player/viewmodel/player_viewmodel.cpp features/player/viewmodel/player_viewmodel.h
    features/player/viewmodel/play_queue_keeper.cpp features/player/viewmodel/play_queue_keeper.h
    features/player/viewmodel/play_reporting.cpp features/player/viewmodel/play_reporting.h
    features/player/view/current_song_watch.cpp features/player/view/current_song_watch.h
    features/player/view/play_queue_watch.cpp features/player/view/play_queue_watch.h
    features/player/view/player_state_watch.cpp features/player/view/player_state_watch.h
)
