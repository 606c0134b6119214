ostrel_add_test(tst_state_container SOURCES ${CMAKE_CURRENT_LIST_DIR}/state/tst_state_container.cpp)
ostrel_add_test(tst_on_worker_thread SOURCES ${CMAKE_CURRENT_LIST_DIR}/state/tst_on_worker_thread.cpp)
ostrel_add_test(tst_core_utils SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_utils.cpp)
ostrel_add_test(tst_desktop_window SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop/tst_desktop_window.cpp)
ostrel_add_qml_test(tst_core_widgets DIR ${CMAKE_CURRENT_LIST_DIR}/widgets)

# The real tray icon under Xvfb with a real tray host.
qt_add_executable(tst_tray_icon ${CMAKE_CURRENT_LIST_DIR}/desktop/tst_tray_icon.cpp)
target_link_libraries(tst_tray_icon PRIVATE ostrel_lib Qt6::Test)
ostrel_set_warnings(tst_tray_icon)
add_test(NAME tst_tray_icon COMMAND ${CMAKE_CURRENT_LIST_DIR}/desktop/run_under_xvfb.sh $<TARGET_FILE:tst_tray_icon>)
set_tests_properties(tst_tray_icon PROPERTIES TIMEOUT 120 LABELS "xvfb"
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0;XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/runtime")

# Quitting with and without a tray host, under Xvfb.
qt_add_executable(tst_window_quit ${CMAKE_CURRENT_LIST_DIR}/desktop/tst_window_quit.cpp)
target_link_libraries(tst_window_quit PRIVATE ostrel_lib Qt6::Test)
ostrel_set_warnings(tst_window_quit)
foreach(_tray IN ITEMS 1 0)
    set(_name tst_window_quit_with_tray)
    if(_tray EQUAL 0)
        set(_name tst_window_quit_without_tray)
    endif()
    add_test(NAME ${_name} COMMAND ${CMAKE_CURRENT_LIST_DIR}/desktop/run_under_xvfb.sh $<TARGET_FILE:tst_window_quit>)
    set_tests_properties(${_name} PROPERTIES TIMEOUT 120 LABELS "xvfb"
        ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0;XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/runtime;OSTREL_EXPECT_TRAY=${_tray}")
endforeach()

ostrel_add_test(tst_detached_task SOURCES ${CMAKE_CURRENT_LIST_DIR}/state/tst_detached_task.cpp)

# A dropped coroutine task must not compile: the probe drops one and the compiler must say so.
add_library(ostrel_dropped_task_probe OBJECT EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/state/dropped_task_probe.cpp)
target_link_libraries(ostrel_dropped_task_probe PRIVATE QCoro6::Core)
ostrel_set_warnings(ostrel_dropped_task_probe)
add_test(NAME dropped_task_is_an_error
    COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target ostrel_dropped_task_probe)
set_tests_properties(dropped_task_is_an_error PROPERTIES LABELS "lint" TIMEOUT 120
    PASS_REGULAR_EXPRESSION "ignoring return(ed)? value")
ostrel_add_test(tst_termination_request SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop/tst_termination_request.cpp)

# The scene graph the program draws with, chosen for real under Xvfb.
qt_add_executable(tst_scene_graph_choice ${CMAKE_CURRENT_LIST_DIR}/desktop/tst_scene_graph_choice.cpp)
target_link_libraries(tst_scene_graph_choice PRIVATE ostrel_lib Qt6::Test)
ostrel_set_warnings(tst_scene_graph_choice)
add_test(NAME tst_scene_graph_choice COMMAND ${CMAKE_CURRENT_LIST_DIR}/desktop/run_under_xvfb.sh $<TARGET_FILE:tst_scene_graph_choice>)
set_tests_properties(tst_scene_graph_choice PROPERTIES TIMEOUT 120 LABELS "xvfb"
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0;XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/runtime;OSTREL_EXPECT_TRAY=0")
