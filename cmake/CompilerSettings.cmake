# Warnings and sanitizers for our own targets only; Qt's generated code is left alone.
option(OSTREL_WERROR "Treat warnings in our own code as errors" ON)
function(ostrel_set_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    if(OSTREL_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

if(OSTREL_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
