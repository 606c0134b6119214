ostrel_add_test(tst_song_model SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_song_model.cpp)
# Local time 5:30 ahead of UTC (a POSIX rule, no time zone database needed).
set_property(TEST tst_song_model APPEND PROPERTY ENVIRONMENT "TZ=IST-5:30")
ostrel_add_test(tst_songs_local_repository SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_songs_local_repository.cpp)
ostrel_add_test(tst_songs_repository SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_songs_repository.cpp)
ostrel_add_test(tst_song_list SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_song_list.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fake_songs_repository.h)
ostrel_add_test(tst_favorites_and_recent SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_favorites_and_recent.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fake_songs_repository.h)
ostrel_add_test(tst_song_views SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_song_views.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fake_songs_repository.h)
ostrel_add_test(tst_songs_server SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_songs_server.cpp)
