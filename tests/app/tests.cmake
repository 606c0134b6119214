ostrel_add_test(tst_app_router SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_app_router.cpp)
ostrel_add_test(tst_startup SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_startup.cpp)
ostrel_add_test(tst_app_scene SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_app_scene.cpp)
ostrel_add_test(tst_keyboard_and_accessibility SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_keyboard_and_accessibility.cpp)
