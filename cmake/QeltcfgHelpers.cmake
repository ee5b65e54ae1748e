# Warnings for the project's own targets only, so that a parent project keeps its own flags.
if(NOT TARGET qeltcfg_warnings)
  add_library(qeltcfg_warnings INTERFACE)
  target_compile_options(qeltcfg_warnings INTERFACE -Wall -Wextra)
endif()

# qeltcfg_public_headers(TARGET header...)
# Copies the headers, named by their paths from the source root, into an include directory of
# the target's own in the build tree; that directory is all that a project linking the target
# sees. The source root, with the tests and every module's inner headers, stays private to
# this project's own targets, which include it first.
function(qeltcfg_public_headers target)
  set(dir ${PROJECT_BINARY_DIR}/include/${target})
  foreach(header IN LISTS ARGN)
    configure_file(${PROJECT_SOURCE_DIR}/${header} ${dir}/${header} COPYONLY)
  endforeach()
  target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${dir}>)
endfunction()

# A program of this project's own (the program, tools, tests, benchmarks): the source root for
# its includes (for one linked with the platform alone, the platform's root, which holds nothing
# of the system), and the project's warnings.
function(qeltcfg_internal target)
  set(root ${PROJECT_SOURCE_DIR})
  if(ARGV1 STREQUAL "qeltcfg_platform")
    get_target_property(root qeltcfg_platform QELTCFG_SOURCE_ROOT)
  endif()
  target_include_directories(${target} PRIVATE ${root})
  target_link_libraries(${target} PRIVATE qeltcfg_warnings)
endfunction()

# A test or benchmark that reads files of the source or build tree.
function(qeltcfg_knows_the_trees target)
  target_compile_definitions(${target} PRIVATE
    QELTCFG_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QELTCFG_BINARY_DIR="${PROJECT_BINARY_DIR}")
endfunction()

# A GoogleTest executable linked with LINK; each test case becomes a CTest test.
function(qeltcfg_gtest name link)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  qeltcfg_internal(${name} ${link})
  qeltcfg_knows_the_trees(${name})
  target_link_libraries(${name} PRIVATE ${link} GTest::gtest GTest::gmock GTest::gtest_main
                        ${ARG_LIBS})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "QELTCFG_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# qeltcfg_add_platform_test(NAME SOURCES src... [LIBS lib...])
# A test of the platform: linked with qeltcfg_platform alone, so that it cannot lean on the
# system; it builds whatever templates and strings it needs.
function(qeltcfg_add_platform_test name)
  if(QELTCFG_BUILD_TESTS)
    qeltcfg_gtest(${name} qeltcfg_platform ${ARGN})
  endif()
endfunction()

# qeltcfg_add_test(NAME SOURCES src... [LIBS lib...])
# A test of the system: linked with qeltcfg_core, the program's resources handed to the user
# module as the process entry hands them over (tests/support/program_module.cpp).
function(qeltcfg_add_test name)
  if(QELTCFG_BUILD_TESTS)
    qeltcfg_gtest(${name} qeltcfg_core ${ARGN})
    target_link_libraries(${name} PRIVATE qeltcfg_test_program_module)
  endif()
endfunction()
