# Warnings for the project's own targets only, so that a parent project keeps its own flags.
if(NOT TARGET qeltcfg_warnings)
  add_library(qeltcfg_warnings INTERFACE)
  target_compile_options(qeltcfg_warnings INTERFACE -Wall -Wextra)
endif()

# qeltcfg_add_test(NAME SOURCES src... [LIBS lib...])
# A GoogleTest executable linked with qeltcfg_core; each test case becomes a CTest test.
function(qeltcfg_add_test name)
  if(NOT QELTCFG_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE qeltcfg_core qeltcfg_warnings GTest::gtest GTest::gmock
                        GTest::gtest_main ${ARG_LIBS})
  target_compile_definitions(${name} PRIVATE
    QELTCFG_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QELTCFG_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "QELTCFG_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
