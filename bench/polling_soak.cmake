# polling_soak: a long polling run of the session against ztl-sim with faults, transient read
# errors and reconnects (scripts/soak.sh runs it for an hour).
ztl_add_bench(polling_soak SOURCES ${CMAKE_CURRENT_LIST_DIR}/polling_soak.cpp
              LIBS ztl_core ztl_test_support
              SMOKE 3s)
target_compile_definitions(polling_soak PRIVATE ZTL_SIM_PATH="$<TARGET_FILE:ztl-sim>")
add_dependencies(polling_soak ztl-sim)
