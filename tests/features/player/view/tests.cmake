ostrel_add_test(tst_player_view_rules SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_player_view_rules.cpp)
ostrel_add_test(tst_waveform SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_waveform.cpp)

# The mini player and sheets against a real server, engine and second device.
qt_add_executable(tst_player_surfaces ${CMAKE_CURRENT_LIST_DIR}/qml_player_test_main.cpp)
target_link_libraries(tst_player_surfaces PRIVATE ostrel_lib ostrel_player_view_fixtures Qt6::QuickTest)
target_compile_definitions(tst_player_surfaces PRIVATE QUICK_TEST_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}/qml")
ostrel_set_warnings(tst_player_surfaces)
add_test(NAME tst_player_surfaces COMMAND tst_player_surfaces -import qrc:/)
set_tests_properties(tst_player_surfaces PROPERTIES ENVIRONMENT "${OSTREL_TEST_ENVIRONMENT}" TIMEOUT 300 LABELS "qml")

# The full player in the program's window with the real engine and server.
ostrel_add_test(tst_player_screen SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_player_screen.cpp
    LIBS ostrel_player_view_fixtures Qt6::QuickTest)

# The real engine plays into no device.
set_property(TEST tst_player_surfaces tst_player_screen APPEND PROPERTY ENVIRONMENT "OSTREL_AUDIO_OUTPUT=null")
