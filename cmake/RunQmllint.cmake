# Runs the module's qmllint target and checks its JSON report.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ostrel_lib_qmllint_json
                RESULT_VARIABLE build_result OUTPUT_QUIET ERROR_QUIET)
execute_process(COMMAND python3 ${SOURCE_DIR}/scripts/qmllint-check.py ${BUILD_DIR}/ostrel_lib_qmllint.json
                RESULT_VARIABLE check_result)
if(NOT check_result EQUAL 0)
    message(FATAL_ERROR "qmllint found problems")
endif()
