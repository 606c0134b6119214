# The system's media controls: a platform-neutral adapter over the player's holders, and
# one service per platform over it.
list(APPEND OSTREL_SOURCES
    features/media_controls/media_controls_rules.cpp features/media_controls/media_controls_rules.h
    features/media_controls/media_controls_adapter.cpp features/media_controls/media_controls_adapter.h
    features/media_controls/system_media_controls.cpp features/media_controls/system_media_controls.h
)
if(WIN32)
    list(APPEND OSTREL_SOURCES
        features/media_controls/windows_media_controls.cpp
        features/media_controls/windows_media_controls.h)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    list(APPEND OSTREL_SOURCES
        features/media_controls/mpris_service.cpp features/media_controls/mpris_service.h)
endif()
