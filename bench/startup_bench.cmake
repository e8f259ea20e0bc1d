# startup_bench: start-up to the first painted window, the configurator against hello_window
# (a minimal Qt window), pair by pair, and their ratio; the hello window at the configurator's
# size beside them (the size is the main window's own constant, hence ztl_widgets).
add_executable(hello_window ${CMAKE_CURRENT_LIST_DIR}/hello_window.cpp)
target_link_libraries(hello_window PRIVATE Qt6::Widgets)
ztl_add_bench(startup_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/startup_bench.cpp
              LIBS ztl_core ztl_widgets
              SMOKE 1)
target_compile_definitions(startup_bench PRIVATE ZTL_SIM_PATH="$<TARGET_FILE:ztl-sim>"
                           ZTL_CONFIGURATOR_PATH="$<TARGET_FILE:ztl-configurator>"
                           ZTL_HELLO_PATH="$<TARGET_FILE:hello_window>")
add_dependencies(startup_bench ztl-sim ztl-configurator hello_window)
