ostrel_add_test(tst_media_controls_rules
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_media_controls_rules.cpp)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    # A private session bus, the local server and, for the controlled device, two clients.
    ostrel_add_test(tst_mpris_service
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mpris_service.cpp ${CMAKE_CURRENT_LIST_DIR}/mpris_bus.h
        LIBS ostrel_player_fixtures ostrel_remote_fixtures Qt6::DBus)
endif()
