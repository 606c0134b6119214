ostrel_add_test(tst_auth_remote_repository SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_auth_remote_repository.cpp)
ostrel_add_test(tst_auth_local_repository SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_auth_local_repository.cpp)
ostrel_add_test(tst_user_model SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_user_model.cpp)

# The account screens against a real local server (see qml_server_test_main.cpp).
qt_add_executable(tst_account_screens ${CMAKE_CURRENT_LIST_DIR}/qml_server_test_main.cpp)
target_link_libraries(tst_account_screens PRIVATE ostrel_lib ostrel_test_support Qt6::QuickTest)
target_compile_definitions(tst_account_screens PRIVATE QUICK_TEST_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}/qml")
ostrel_set_warnings(tst_account_screens)
add_test(NAME tst_account_screens COMMAND tst_account_screens -import qrc:/)
set_tests_properties(tst_account_screens PROPERTIES ENVIRONMENT "${OSTREL_TEST_ENVIRONMENT}" TIMEOUT 300 LABELS "qml")
ostrel_add_test(tst_session SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_session.cpp)
ostrel_add_test(tst_account_end_to_end SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_account_end_to_end.cpp)
ostrel_add_test(tst_token_revocation SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_token_revocation.cpp)
