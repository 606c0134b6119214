ostrel_add_test(tst_app_router SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_app_router.cpp)
ostrel_add_test(tst_startup SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_startup.cpp)
ostrel_add_test(tst_home_warm_up SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_home_warm_up.cpp)
ostrel_add_test(tst_app_scene SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_app_scene.cpp)
ostrel_add_test(tst_keyboard_and_accessibility SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_keyboard_and_accessibility.cpp)
ostrel_add_test(tst_single_instance SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_single_instance.cpp)

# The built program in its own process under Xvfb, against a server on its built-in address.
ostrel_add_test(tst_program_smoke SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_program_smoke.cpp OWN)
target_compile_definitions(tst_program_smoke PRIVATE OSTREL_PROGRAM_PATH="$<TARGET_FILE:ostrel>")
add_dependencies(tst_program_smoke ostrel ostrel-server)
# The server port is the program's: no two runs at once.
set_tests_properties(tst_program_smoke PROPERTIES LABELS "xvfb" RESOURCE_LOCK ostrel_server_url)
ostrel_add_test(tst_outside_text SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_outside_text.cpp)
ostrel_add_test(tst_audio_never_answers SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_audio_never_answers.cpp)
ostrel_add_test(tst_playback_keys SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_playback_keys.cpp)
ostrel_add_test(tst_outside_covers SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_outside_covers.cpp)
