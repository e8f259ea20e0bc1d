# bulk_transfers: a configuration read, an archive read and a whole firmware update by a
# ModuleSession on the Qt serial backend against ztl-sim (started by the benchmark) on its pty,
# at the tick pace and with fast transfer on; time against the wire time, CPU per exchange,
# resident memory.
ztl_add_bench(bulk_transfers SOURCES ${CMAKE_CURRENT_LIST_DIR}/bulk_transfers.cpp LIBS ztl_core
               SMOKE 1 8)
target_compile_definitions(bulk_transfers PRIVATE ZTL_SIM_PATH="$<TARGET_FILE:ztl-sim>")
add_dependencies(bulk_transfers ztl-sim)
