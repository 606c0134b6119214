ostrel_add_test(tst_song_model SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_song_model.cpp)
# Local time 5:30 ahead of UTC (a POSIX rule, no time zone database needed).
set_property(TEST tst_song_model APPEND PROPERTY ENVIRONMENT "TZ=IST-5:30")
ostrel_add_test(tst_songs_local_repository SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_songs_local_repository.cpp)
ostrel_add_test(tst_songs_repository SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_songs_repository.cpp)
ostrel_add_test(tst_cover_images SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_cover_images.cpp)
ostrel_add_test(tst_song_list SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_song_list.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fake_songs_repository.h)
ostrel_add_test(tst_favorites_and_recent SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_favorites_and_recent.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fake_songs_repository.h)
ostrel_add_test(tst_song_views SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_song_views.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fake_songs_repository.h)
ostrel_add_test(tst_songs_server SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_songs_server.cpp)
ostrel_add_test(tst_songs_screen SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_songs_screen.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fake_songs_repository.h)

# The songs screens against a real local server (see qml_songs_test_main.cpp).
qt_add_executable(tst_songs_screens ${CMAKE_CURRENT_LIST_DIR}/qml_songs_test_main.cpp)
target_link_libraries(tst_songs_screens PRIVATE ostrel_lib ostrel_test_support Qt6::QuickTest)
target_compile_definitions(tst_songs_screens PRIVATE QUICK_TEST_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}/qml")
ostrel_set_warnings(tst_songs_screens)
add_test(NAME tst_songs_screens COMMAND tst_songs_screens -import qrc:/)
set_tests_properties(tst_songs_screens PROPERTIES ENVIRONMENT "${OSTREL_TEST_ENVIRONMENT}" TIMEOUT 300 LABELS "qml")
# The walk through the catalogue and each of the screens' other paths run in a process of
# their own, so that ctest can run them side by side.
qt_add_executable(tst_songs_end_to_end ${CMAKE_CURRENT_LIST_DIR}/tst_songs_end_to_end.cpp)
target_link_libraries(tst_songs_end_to_end PRIVATE ostrel_lib ostrel_test_support Qt6::Test)
ostrel_set_warnings(tst_songs_end_to_end)
add_test(NAME tst_songs_end_to_end COMMAND tst_songs_end_to_end browseSearchFavouriteAndOpen)
set(_screen_paths appBarActions retryAfterTheServerWasAway startedSongIsSelectedInBothScreens
    playFailuresAreShown)
foreach(_path IN LISTS _screen_paths)
    add_test(NAME tst_songs_screen_paths_${_path} COMMAND tst_songs_end_to_end ${_path})
    set_tests_properties(tst_songs_screen_paths_${_path} PROPERTIES
        ENVIRONMENT "${OSTREL_TEST_ENVIRONMENT}" TIMEOUT 300 LABELS "")
endforeach()
set_tests_properties(tst_songs_end_to_end PROPERTIES
    ENVIRONMENT "${OSTREL_TEST_ENVIRONMENT}" TIMEOUT 300 LABELS "")
