set(_remote_support
    ${CMAKE_CURRENT_LIST_DIR}/remote_test_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/remote_test_support.h
    ${CMAKE_CURRENT_LIST_DIR}/remote_device_fixture.h)
ostrel_add_test(tst_remote_connection
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_remote_connection.cpp ${_remote_support})
target_include_directories(tst_remote_connection PRIVATE ${CMAKE_CURRENT_LIST_DIR})
ostrel_add_test(tst_remote_output
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_remote_output.cpp ${_remote_support})
target_include_directories(tst_remote_output PRIVATE ${CMAKE_CURRENT_LIST_DIR})
ostrel_add_test(tst_remote_devices
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_remote_devices.cpp ${_remote_support})
target_include_directories(tst_remote_devices PRIVATE ${CMAKE_CURRENT_LIST_DIR})
ostrel_add_test(tst_remote_local_repository SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_remote_local_repository.cpp)
ostrel_add_test(tst_remote_playback_state SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_remote_playback_state.cpp)
ostrel_add_test(tst_remote_message_decoder SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_remote_message_decoder.cpp)
