ztl_add_bench(views_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/views_bench.cpp
              LIBS ztl_widgets ztl_test_support
              SMOKE 1)
