# Warnings and sanitizers for our own targets only; Qt's generated code is left alone.
option(OSTREL_WERROR "Treat warnings in our own code as errors" ON)
function(ostrel_set_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    # A dropped coroutine task is an error in every configuration, -Werror or not.
    target_compile_options(${target} PRIVATE
        -include ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../src/core/state/task_nodiscard.h -Werror=unused-result)
    if(OSTREL_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

if(OSTREL_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
