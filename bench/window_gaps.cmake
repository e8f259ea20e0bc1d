# window_gaps: the real main window (offscreen) polling ztl-sim on its pty; how long each request
# waits after the reply before it, and the event handlings that held the loop.
ztl_add_bench(window_gaps SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_gaps.cpp
              LIBS ztl_widgets
              SMOKE 2 ztl 1)
target_compile_definitions(window_gaps PRIVATE ZTL_SIM_PATH="$<TARGET_FILE:ztl-sim>")
add_dependencies(window_gaps ztl-sim)
