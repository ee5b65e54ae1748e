# From start to the first complete frame of the dialog, in a pseudo-terminal, beside
# `fc-list : family lang`; and the program's peak memory.
if(NOT QELTCFG_BUILD_PROGRAM)
  return()
endif()
if(NOT TARGET qeltcfg_pty_program)
  pkg_check_modules(VTERM REQUIRED IMPORTED_TARGET vterm)
  add_library(qeltcfg_pty_program STATIC ${PROJECT_SOURCE_DIR}/tests/e2e/pty_program.cpp)
  target_include_directories(qeltcfg_pty_program PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(qeltcfg_pty_program PUBLIC PkgConfig::VTERM PRIVATE qeltcfg_warnings util)
endif()
# Each run of the program with a single-copy lock of its own (see tests/e2e/isolate.cpp).
if(NOT TARGET qeltcfg_e2e_isolate)
  add_executable(qeltcfg_e2e_isolate ${PROJECT_SOURCE_DIR}/tests/e2e/isolate.cpp)
  qeltcfg_internal(qeltcfg_e2e_isolate)
endif()
qeltcfg_add_benchmark(startup_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/startup_bench.cpp
                      LIBS qeltcfg_pty_program)
# The file read alone by a process of its own, beside the first frame with a large file.
add_executable(read_once ${CMAKE_CURRENT_LIST_DIR}/read_once.cpp)
qeltcfg_internal(read_once)
target_compile_definitions(startup_bench PRIVATE QELTCFG_PROGRAM="$<TARGET_FILE:qeltcfg>"
                           QELTCFG_E2E_ISOLATE="$<TARGET_FILE:qeltcfg_e2e_isolate>"
                           QELTCFG_READ_ONCE="$<TARGET_FILE:read_once>")
add_dependencies(startup_bench qeltcfg qeltcfg_e2e_isolate read_once)
