if(TARGET ztl_widgets AND TARGET ztl_test_support)
    ztl_add_bench(views_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/views_bench.cpp
                  LIBS ztl_widgets ztl_test_support)
    target_include_directories(views_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endif()
