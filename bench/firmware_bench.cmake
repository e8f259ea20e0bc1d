# firmware_update: a whole firmware update by a ModuleSession on the Qt serial backend against
# ztl-sim (started by the benchmark) on its pty; time against the exchange rules' floor, CPU
# time per exchange, resident memory during the transfer.
ztl_add_bench(firmware_update SOURCES ${CMAKE_CURRENT_LIST_DIR}/firmware_update.cpp
              LIBS ztl_core
              SMOKE usb 115200 1)
target_compile_definitions(firmware_update PRIVATE ZTL_SIM_PATH="$<TARGET_FILE:ztl-sim>")
add_dependencies(firmware_update ztl-sim)
