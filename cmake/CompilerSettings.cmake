# Warnings and sanitizers for our own targets only; Qt's generated code is left alone.
option(OSTREL_WERROR "Treat warnings in our own code as errors" ON)
# Precompiled headers: nearly every file of ours includes these Qt and QCoro headers, and parsing
# them again for each file was a large part of the build. See docs/architecture.md ("Building").
option(OSTREL_PCH "Precompile the Qt and QCoro headers our targets share" ON)
set(OSTREL_NODISCARD_HEADER ${CMAKE_CURRENT_LIST_DIR}/../src/core/state/task_nodiscard.h)
set(OSTREL_PCH_HEADERS
    # First: it must precede every declaration of QCoro's task (see the header).
    ${OSTREL_NODISCARD_HEADER}
    <memory> <optional> <functional> <chrono> <vector> <algorithm>
    <QObject> <QString> <QStringList> <QList> <QHash> <QVariant> <QUrl> <QTimer> <QPointer>
    <QByteArray> <QJsonObject> <QJsonArray> <QJsonDocument> <QImage> <QColor>
    <QAbstractListModel> <QQmlEngine> <QtQml/qqmlregistration.h> <QQuickItem> <QQuickWindow>
    <QCoro/QCoroTask>)
# What the tests and benchmarks add: QtTest alone took a second and a half to parse in each of
# about a hundred files.
set(OSTREL_TEST_PCH_HEADERS ${OSTREL_PCH_HEADERS}
    <QTest> <QSignalSpy> <QTemporaryDir> <QProcess> <QFile> <QDir> <QQuickStyle> <QQmlComponent>
    <QTcpServer> <QNetworkAccessManager> <QNetworkReply>)

# ostrel_set_warnings(<target> [OWN_PCH | TEST_PCH]): warnings, the dropped-task check and
# precompiled headers for a target of ours. OWN_PCH gives the target a PCH of its own (the
# library), TEST_PCH one with the test headers too (the tests' donor); otherwise an executable
# reuses the PCH of ${OSTREL_PCH_FROM} when the calling folder sets it, and any other target
# parses the headers as before.
function(ostrel_set_warnings target)
    cmake_parse_arguments(W "OWN_PCH;TEST_PCH" "" "" ${ARGN})
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    # A dropped coroutine task is an error in every configuration, -Werror or not.
    target_compile_options(${target} PRIVATE -Werror=unused-result)
    get_target_property(_type ${target} TYPE)
    get_target_property(_links ${target} LINK_LIBRARIES)
    set(_links_test_support OFF)
    foreach(_lib IN ITEMS ostrel_test_support ostrel_remote_fixtures ostrel_player_fixtures ostrel_player_view_fixtures)
        if(_lib IN_LIST _links)
            set(_links_test_support ON)
        endif()
    endforeach()
    if(OSTREL_PCH AND W_TEST_PCH)
        target_precompile_headers(${target} PRIVATE ${OSTREL_TEST_PCH_HEADERS})
    elseif(OSTREL_PCH AND W_OWN_PCH)
        target_precompile_headers(${target} PRIVATE ${OSTREL_PCH_HEADERS})
    elseif(OSTREL_PCH AND OSTREL_PCH_FROM AND _type STREQUAL "EXECUTABLE" AND _links_test_support
           AND NOT target STREQUAL OSTREL_PCH_FROM)
        # GCC accepts a PCH only from the same kind of code (-fPIE), so the donor is an executable.
        target_precompile_headers(${target} REUSE_FROM ${OSTREL_PCH_FROM})
        # A test's moc output is included by its own file, which leaves AUTOMOC's collection file
        # empty; loading the 170 MB header for it took twenty times as long as compiling it bare.
        get_target_property(_bin ${target} BINARY_DIR)
        set_source_files_properties(${_bin}/${target}_autogen/mocs_compilation.cpp
            TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    else()
        # The header must still come before anything else in every file.
        target_compile_options(${target} PRIVATE -include ${OSTREL_NODISCARD_HEADER})
    endif()
    if(OSTREL_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# Line tables only (-g1) in the optimised build and the sanitizer build: crash reports, perf and the
# sanitizers' stacks need no more, and full debug info costs about a quarter of each compile.
# A plain Debug build keeps full -g for stepping through locals in gdb.
if(NOT MSVC)
    add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)
endif()

if(OSTREL_SANITIZE)
    add_compile_options(-g1 -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
