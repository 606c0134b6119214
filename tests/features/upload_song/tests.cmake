ostrel_add_test(tst_upload_parts SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_upload_parts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/upload_fixtures.h)
ostrel_add_test(tst_upload_song_viewmodel SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_upload_song_viewmodel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/upload_fixtures.h)

# The upload screen against a real local server, with a scripted file dialog.
qt_add_executable(tst_upload_screen ${CMAKE_CURRENT_LIST_DIR}/upload_screen_test_main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/upload_fixtures.h)
target_link_libraries(tst_upload_screen PRIVATE ostrel_lib ostrel_test_support Qt6::QuickTest)
target_compile_definitions(tst_upload_screen PRIVATE QUICK_TEST_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}/qml")
ostrel_set_warnings(tst_upload_screen)
add_test(NAME tst_upload_screen COMMAND tst_upload_screen -import qrc:/)
set_tests_properties(tst_upload_screen PROPERTIES ENVIRONMENT "${OSTREL_TEST_ENVIRONMENT}" TIMEOUT 300 LABELS "qml")
