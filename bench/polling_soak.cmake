# polling_soak: a long polling run of the session against ztl-sim with faults, transient read
# errors and reconnects (scripts/soak.sh runs it for an hour).
if(TARGET ztl_core AND TARGET ztl-sim AND TARGET ztl_test_support)
    ztl_add_bench(polling_soak SOURCES ${CMAKE_CURRENT_LIST_DIR}/polling_soak.cpp
                  LIBS ztl_core ztl_test_support)
    target_include_directories(polling_soak PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_compile_definitions(polling_soak PRIVATE ZTL_SIM_PATH="$<TARGET_FILE:ztl-sim>")
    add_dependencies(polling_soak ztl-sim)
endif()
