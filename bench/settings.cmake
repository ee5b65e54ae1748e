# ReadSettings + WriteSettings on large QELT.INI files, beside the cost of the disk itself.
qeltcfg_add_benchmark(settings_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/settings_bench.cpp)
