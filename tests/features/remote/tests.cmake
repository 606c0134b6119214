# Tests against the local server share the device fixture (ostrel_remote_fixtures); the receiver
# and transfer tests also drive the player's fake engine against real holders.
foreach(_name tst_remote_connection tst_remote_output tst_remote_devices tst_devices_panel
              tst_secure_server)
    ostrel_add_test(${_name} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_name}.cpp LIBS ostrel_remote_fixtures)
endforeach()
foreach(_name tst_remote_local_repository tst_remote_playback_state tst_remote_message_decoder
              tst_remote_command_reading)
    ostrel_add_test(${_name} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_name}.cpp)
endforeach()
foreach(_name tst_remote_receiver tst_playback_transfer)
    ostrel_add_test(${_name} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_name}.cpp ${CMAKE_CURRENT_LIST_DIR}/playback_rig.h
        LIBS ostrel_remote_fixtures ostrel_player_fixtures)
endforeach()
# Two real clients of one account on the local server.
ostrel_add_test(tst_remote_handoff
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_remote_handoff.cpp ${CMAKE_CURRENT_LIST_DIR}/media_delay_proxy.h
    LIBS ostrel_remote_fixtures)
