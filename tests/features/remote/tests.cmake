set(_remote_support
    ${CMAKE_CURRENT_LIST_DIR}/remote_test_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/remote_test_support.h
    ${CMAKE_CURRENT_LIST_DIR}/remote_device_fixture.h)
# The player's fake engine, for the receiver and transfer against real holders.
set(_fake_engine
    ${PROJECT_SOURCE_DIR}/tests/features/player/fake_audio_engine.cpp
    ${PROJECT_SOURCE_DIR}/tests/features/player/fake_audio_engine.h)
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
ostrel_add_test(tst_remote_command_reading SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_remote_command_reading.cpp)
ostrel_add_test(tst_devices_panel
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_devices_panel.cpp ${_remote_support})
target_include_directories(tst_devices_panel PRIVATE ${CMAKE_CURRENT_LIST_DIR})
ostrel_add_test(tst_remote_receiver
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_remote_receiver.cpp ${_remote_support}
            ${CMAKE_CURRENT_LIST_DIR}/playback_rig.h ${_fake_engine})
target_include_directories(tst_remote_receiver PRIVATE ${CMAKE_CURRENT_LIST_DIR}
    ${PROJECT_SOURCE_DIR}/tests/features/player)
ostrel_add_test(tst_playback_transfer
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_playback_transfer.cpp ${_remote_support}
            ${CMAKE_CURRENT_LIST_DIR}/playback_rig.h ${_fake_engine})
target_include_directories(tst_playback_transfer PRIVATE ${CMAKE_CURRENT_LIST_DIR}
    ${PROJECT_SOURCE_DIR}/tests/features/player)
# Two real clients of one account on the local server.
ostrel_add_test(tst_remote_handoff
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_remote_handoff.cpp ${_remote_support}
            ${CMAKE_CURRENT_LIST_DIR}/two_clients.h ${CMAKE_CURRENT_LIST_DIR}/media_delay_proxy.h)
target_include_directories(tst_remote_handoff PRIVATE ${CMAKE_CURRENT_LIST_DIR})
ostrel_add_test(tst_secure_server
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_secure_server.cpp ${_remote_support})
target_include_directories(tst_secure_server PRIVATE ${CMAKE_CURRENT_LIST_DIR})
