# ReadSettings + WriteSettings on large QELT.INI files, beside the cost of the disk itself, and
# the peak memory of a process that opens and saves one.
qeltcfg_add_benchmark(settings_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_bench.cpp)
add_executable(settings_once ${CMAKE_CURRENT_LIST_DIR}/settings_once.cpp)
qeltcfg_internal(settings_once)
target_link_libraries(settings_once PRIVATE qeltcfg_core)
add_dependencies(settings_bench settings_once)
