ostrel_add_test(tst_player_view_rules SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_player_view_rules.cpp)
ostrel_add_test(tst_waveform SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_waveform.cpp)

# The mini player and sheets against a real server, engine and second device.
set(_player_view_support
    ${CMAKE_CURRENT_LIST_DIR}/player_test_kit.cpp ${CMAKE_CURRENT_LIST_DIR}/player_test_kit.h
    ${PROJECT_SOURCE_DIR}/tests/features/remote/remote_test_support.cpp)
qt_add_executable(tst_player_surfaces ${CMAKE_CURRENT_LIST_DIR}/qml_player_test_main.cpp ${_player_view_support})
target_include_directories(tst_player_surfaces PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/tests/features/remote)
target_link_libraries(tst_player_surfaces PRIVATE ostrel_lib ostrel_test_support Qt6::QuickTest)
target_compile_definitions(tst_player_surfaces PRIVATE QUICK_TEST_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}/qml")
ostrel_set_warnings(tst_player_surfaces)
add_test(NAME tst_player_surfaces COMMAND tst_player_surfaces -import qrc:/)
set_tests_properties(tst_player_surfaces PROPERTIES ENVIRONMENT "${OSTREL_TEST_ENVIRONMENT}" TIMEOUT 300 LABELS "qml")

# The full player in the program's window with the real engine and server.
ostrel_add_test(tst_player_screen SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_player_screen.cpp ${_player_view_support}
    LIBS Qt6::QuickTest)
target_include_directories(tst_player_screen PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/tests/features/remote)

# The real engine plays into no device.
set_property(TEST tst_player_surfaces tst_player_screen APPEND PROPERTY ENVIRONMENT "OSTREL_AUDIO_OUTPUT=null")
