# Installs the build into a scratch prefix and checks what a desktop needs: the program runs
# from there with the library beside it (not the one in the build folder), and the desktop
# entry is valid and names an installed icon.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
    RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

foreach(path bin/ostrel share/applications/ostrel.desktop share/icons/hicolor/512x512/apps/ostrel.png)
    if(NOT EXISTS ${PREFIX}/${path})
        message(FATAL_ERROR "not installed: ${path}")
    endif()
endforeach()
file(GLOB libraries ${PREFIX}/lib*/libostrel_lib.so)
if(NOT libraries)
    message(FATAL_ERROR "the program's library is not installed")
endif()

execute_process(COMMAND ldd ${PREFIX}/bin/ostrel OUTPUT_VARIABLE linked RESULT_VARIABLE result)
string(REGEX MATCH "libostrel_lib.so => [^ ]+" resolved "${linked}")
if(NOT resolved MATCHES "=> ${PREFIX}/")
    message(FATAL_ERROR "the installed program does not load the installed library: ${resolved}")
endif()
if(linked MATCHES "not found")
    message(FATAL_ERROR "unresolved libraries:\n${linked}")
endif()

execute_process(COMMAND desktop-file-validate ${PREFIX}/share/applications/ostrel.desktop
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0 OR out MATCHES "error" OR err MATCHES "error")
    message(FATAL_ERROR "desktop-file-validate: ${out}${err}")
endif()
file(STRINGS ${PREFIX}/share/applications/ostrel.desktop icon REGEX "^Icon=")
if(NOT icon STREQUAL "Icon=ostrel")
    message(FATAL_ERROR "the entry's icon is not the installed one: ${icon}")
endif()

# The library of a sanitizer build is large; the scratch prefix is not kept.
file(REMOVE_RECURSE ${PREFIX})
