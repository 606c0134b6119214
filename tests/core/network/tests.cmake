ostrel_add_test(tst_http_client SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_http_client.cpp)
