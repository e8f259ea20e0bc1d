# session_polling: a ModuleSession on the Qt serial backend polling ztl-sim (started by the
# benchmark) on its pty; batches per second against the timing's floor, CPU time per batch,
# resident memory over the run.
ztl_add_bench(session_polling SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_polling.cpp
              LIBS ztl_core
              SMOKE 1 ztl 115200 usb 4)
target_compile_definitions(session_polling PRIVATE ZTL_SIM_PATH="$<TARGET_FILE:ztl-sim>")
add_dependencies(session_polling ztl-sim)
