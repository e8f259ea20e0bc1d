# monitor_bench: the main window's message monitor fed with exchange lines at the polling rate
# and at full speed; the cost of one append with 500 lines held, the CPU of the window while
# polling, resident memory over 30 000 lines. Runs offscreen or on an X display.
ztl_add_bench(monitor_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/monitor_bench.cpp
              LIBS ztl_widgets Qt6::Test
              SMOKE 1 100 14)
