set(_player_support
    ${CMAKE_CURRENT_LIST_DIR}/fake_audio_engine.cpp ${CMAKE_CURRENT_LIST_DIR}/fake_audio_engine.h
    ${CMAKE_CURRENT_LIST_DIR}/player_test_support.cpp ${CMAKE_CURRENT_LIST_DIR}/player_test_support.h)
ostrel_add_test(tst_playback_logic
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_playback_logic.cpp ${_player_support})
target_include_directories(tst_playback_logic PRIVATE ${CMAKE_CURRENT_LIST_DIR})
