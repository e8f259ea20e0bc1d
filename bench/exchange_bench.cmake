ztl_add_bench(exchange_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/exchange_bench.cpp
              LIBS ztl_core
              SMOKE 3 115200 1)
