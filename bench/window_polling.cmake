# window_polling: the real main window (its exchange log on) polling ztl-sim on its pty on the
# current display (offscreen or an X server): start-up and warm-up apart, then the CPU share
# of one core while polling.
ztl_add_bench(window_polling SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_polling.cpp
              LIBS ztl_widgets
              SMOKE 1 ztl 4)
target_compile_definitions(window_polling PRIVATE ZTL_SIM_PATH="$<TARGET_FILE:ztl-sim>")
add_dependencies(window_polling ztl-sim)
