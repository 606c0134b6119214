ostrel_add_test(tst_playback_logic
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_playback_logic.cpp LIBS ostrel_player_fixtures)
ostrel_add_test(tst_audio_engine
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_audio_engine.cpp LIBS ostrel_player_fixtures)
ostrel_add_test(tst_play_queue_engine
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_play_queue_engine.cpp LIBS ostrel_player_fixtures)
ostrel_add_test(tst_play_queue_store SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_play_queue_store.cpp)
ostrel_add_test(tst_play_queue_keeper
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_play_queue_keeper.cpp LIBS ostrel_player_fixtures)
