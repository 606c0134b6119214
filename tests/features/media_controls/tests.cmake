ostrel_add_test(tst_media_controls_rules
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_media_controls_rules.cpp)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    # A private session bus, the local server and, for the controlled device, two clients.
    ostrel_add_test(tst_mpris_service
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mpris_service.cpp ${CMAKE_CURRENT_LIST_DIR}/mpris_bus.h
                ${PROJECT_SOURCE_DIR}/tests/features/player/player_test_support.cpp
                ${PROJECT_SOURCE_DIR}/tests/features/player/player_test_support.h
                ${PROJECT_SOURCE_DIR}/tests/features/remote/remote_test_support.cpp
                ${PROJECT_SOURCE_DIR}/tests/features/remote/remote_test_support.h
                ${PROJECT_SOURCE_DIR}/tests/features/remote/two_clients.h
        LIBS Qt6::DBus)
    target_include_directories(tst_mpris_service PRIVATE ${CMAKE_CURRENT_LIST_DIR}
        ${PROJECT_SOURCE_DIR}/tests/features/player ${PROJECT_SOURCE_DIR}/tests/features/remote)
endif()
