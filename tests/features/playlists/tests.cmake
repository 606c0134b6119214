ostrel_add_test(tst_playlists_repository SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_playlists_repository.cpp)
ostrel_add_test(tst_playlist_rows SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_playlist_rows.cpp)
ostrel_add_test(tst_playlist_holders SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_playlist_holders.cpp)

# The playlist screen against a real local server (see qml_playlists_test_main.cpp).
qt_add_executable(tst_playlist_screen ${CMAKE_CURRENT_LIST_DIR}/qml_playlists_test_main.cpp)
target_link_libraries(tst_playlist_screen PRIVATE ostrel_lib ostrel_test_support Qt6::QuickTest)
target_compile_definitions(tst_playlist_screen PRIVATE QUICK_TEST_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}/qml")
ostrel_set_warnings(tst_playlist_screen)
add_test(NAME tst_playlist_screen COMMAND tst_playlist_screen -import qrc:/)
set_tests_properties(tst_playlist_screen PROPERTIES ENVIRONMENT "${OSTREL_TEST_ENVIRONMENT}" TIMEOUT 300 LABELS "qml")
