# Warnings for the project's own targets only, so that a parent project keeps its own flags.
if(NOT TARGET qeltcfg_warnings)
  add_library(qeltcfg_warnings INTERFACE)
  target_compile_options(qeltcfg_warnings INTERFACE -Wall -Wextra)
endif()

# qeltcfg_public_headers(TARGET header...)
# Copies the headers, named by their paths from the source root, into an include directory of
# the target's own in the build tree; that directory is all that a project linking the target
# sees. The source root, with the tests and every module's inner headers, stays private to
# this project's own targets.
function(qeltcfg_public_headers target)
  set(dir ${PROJECT_BINARY_DIR}/include/${target})
  foreach(header IN LISTS ARGN)
    configure_file(${PROJECT_SOURCE_DIR}/${header} ${dir}/${header} COPYONLY)
  endforeach()
  target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${dir}>)
endfunction()

# qeltcfg_include_root(TARGET PRIVATE|PUBLIC|INTERFACE path...)
# An include directory of the target's own in the build tree that holds the named files and
# directories of the source tree (as links to them) and nothing else, so that what the target
# can include is what it names: a header elsewhere is not found.
function(qeltcfg_include_root target scope)
  set(root ${PROJECT_BINARY_DIR}/include/roots/${target})
  foreach(path IN LISTS ARGN)
    get_filename_component(parent ${root}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${path} ${root}/${path} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} $<BUILD_INTERFACE:${root}>)
endfunction()

# qeltcfg_platform_module(NAME SOURCES src... [USES module...] [LIBS lib...])
# A module of the platform, platform/NAME: the library qeltcfg_platform_NAME, which links the
# modules it USES and nothing else of the platform, so that a call into a module it does not
# name fails to link. Its include root holds its own directory and the Windows interface;
# those of the modules it uses come with them. qeltcfg_platform links every module, and gives
# those who link it the platform's public headers alone. The tests of the directory
# (qeltcfg_add_platform_test) link the module.
function(qeltcfg_platform_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;USES;LIBS" ${ARGN})
  set(target qeltcfg_platform_${name})
  add_library(${target} STATIC ${ARG_SOURCES})
  qeltcfg_include_root(${target} PUBLIC platform/${name})
  list(TRANSFORM ARG_USES PREPEND qeltcfg_platform_)
  target_link_libraries(${target} PUBLIC qeltcfg_platform_windows_h ${ARG_USES} ${ARG_LIBS}
                        PRIVATE qeltcfg_warnings)
  target_link_libraries(qeltcfg_platform INTERFACE $<LINK_ONLY:${target}>)
  set(QELTCFG_PLATFORM_MODULE ${target} PARENT_SCOPE)
endfunction()

# A program of this project's own that may see the whole source tree (tests, benchmarks and
# their helpers), with the project's warnings.
function(qeltcfg_internal target)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE qeltcfg_warnings)
endfunction()

# qeltcfg_sees_platform_modules(TARGET [module...])
# A test program of the platform: it links the module of its directory (or the modules named)
# and the tests' helpers, and sees nothing else of the platform and nothing of the system.
function(qeltcfg_sees_platform_modules target)
  set(modules ${ARGN})
  if(modules)
    list(TRANSFORM modules PREPEND qeltcfg_platform_)
  elseif(QELTCFG_PLATFORM_MODULE)
    set(modules ${QELTCFG_PLATFORM_MODULE})
  else()
    message(FATAL_ERROR "${target}: name the platform modules it tests (MODULES)")
  endif()
  target_link_libraries(${target} PRIVATE ${modules} qeltcfg_test_support qeltcfg_warnings)
endfunction()

# A test or benchmark that reads files of the source or build tree.
function(qeltcfg_knows_the_trees target)
  target_compile_definitions(${target} PRIVATE
    QELTCFG_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QELTCFG_BINARY_DIR="${PROJECT_BINARY_DIR}")
endfunction()

# A GoogleTest executable linked with LIBS; each test case becomes a CTest test.
function(qeltcfg_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  qeltcfg_knows_the_trees(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "QELTCFG_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# qeltcfg_add_platform_test(NAME SOURCES src... [MODULES module...] [LIBS lib...])
# A test of the platform: linked with the module of its directory (or the MODULES named)
# alone, so that it cannot lean on the system or on another module; it builds whatever
# templates and strings it needs.
function(qeltcfg_add_platform_test name)
  if(QELTCFG_BUILD_TESTS)
    cmake_parse_arguments(ARG "" "" "SOURCES;MODULES;LIBS" ${ARGN})
    qeltcfg_gtest(${name} SOURCES ${ARG_SOURCES} LIBS ${ARG_LIBS})
    qeltcfg_sees_platform_modules(${name} ${ARG_MODULES})
  endif()
endfunction()

# qeltcfg_add_test(NAME SOURCES src... [LIBS lib...])
# A test of the system: linked with qeltcfg_core, the program's resources handed to the user
# module as the process entry hands them over (tests/support/program_module.cpp).
function(qeltcfg_add_test name)
  if(QELTCFG_BUILD_TESTS)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    qeltcfg_gtest(${name} SOURCES ${ARG_SOURCES}
                  LIBS qeltcfg_core qeltcfg_test_program_module ${ARG_LIBS})
    qeltcfg_internal(${name})
  endif()
endfunction()

# qeltcfg_install_builds_first(target...)
# An install rule, to come before every other: builds the targets that are installed, and only
# them, in parallel (CMAKE_BUILD_PARALLEL_LEVEL, else one job a core), and stops the install
# before any file is copied when the build fails.
function(qeltcfg_install_builds_first)
  string(JOIN " " targets ${ARGN})
  install(CODE "
    set(qeltcfg_build \"${CMAKE_COMMAND}\" --build \"${PROJECT_BINARY_DIR}\" --target ${targets})
    if(CMAKE_INSTALL_CONFIG_NAME)
      list(APPEND qeltcfg_build --config \${CMAKE_INSTALL_CONFIG_NAME})
    endif()
    if(NOT DEFINED ENV{CMAKE_BUILD_PARALLEL_LEVEL})
      cmake_host_system_information(RESULT qeltcfg_cores QUERY NUMBER_OF_LOGICAL_CORES)
      list(APPEND qeltcfg_build --parallel \${qeltcfg_cores})
    endif()
    execute_process(COMMAND \${qeltcfg_build} RESULT_VARIABLE qeltcfg_result)
    if(NOT qeltcfg_result EQUAL 0)
      message(FATAL_ERROR \"Building what is installed failed: nothing was installed.\")
    endif()
  ")
endfunction()
