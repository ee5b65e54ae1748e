# qeltcfg_add_fuzzer(NAME SOURCES src... CORPUS dir), qeltcfg_add_platform_fuzzer(...)
#
# A fuzz target defines LLVMFuzzerTestOneInput and checks properties of what it runs, not only
# that nothing crashes. It is built two ways:
#  - always with the tests: NAME_replay runs the target once over every file of its corpus
#    (the seeds and every crasher ever found, kept as regression fixtures), as a CTest test;
#  - with -DQELTCFG_FUZZ=ON (clang): NAME, a libFuzzer program, for bounded fuzzing runs.
# A target of the system links qeltcfg_core; one of the platform, the module of its directory
# alone.
function(qeltcfg_fuzzer name kind)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES" ${ARGN})
  set(programs "")
  if(QELTCFG_FUZZ)
    add_executable(${name} ${ARG_SOURCES})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY QELTCFG_FUZZERS "${name}|${ARG_CORPUS}")
    list(APPEND programs ${name})
  endif()
  if(QELTCFG_BUILD_TESTS)
    add_executable(${name}_replay ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/fuzz_replay_main.cpp)
    add_test(NAME ${name}.corpus COMMAND ${name}_replay ${ARG_CORPUS})
    list(APPEND programs ${name}_replay)
  endif()
  foreach(program IN LISTS programs)
    if(kind STREQUAL "platform")
      qeltcfg_sees_platform_modules(${program})
    else()
      qeltcfg_internal(${program})
      target_link_libraries(${program} PRIVATE qeltcfg_core)
    endif()
  endforeach()
endfunction()

function(qeltcfg_add_fuzzer name)
  qeltcfg_fuzzer(${name} system ${ARGN})
endfunction()

function(qeltcfg_add_platform_fuzzer name)
  qeltcfg_fuzzer(${name} platform ${ARGN})
endfunction()

# Writes build/fuzzers.txt: one "program corpus" line per fuzzer, for tools/fuzz.sh.
function(qeltcfg_write_fuzzer_list)
  get_property(fuzzers GLOBAL PROPERTY QELTCFG_FUZZERS)
  set(lines "")
  foreach(entry IN LISTS fuzzers)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 fuzzer)
    list(GET parts 1 corpus)
    string(APPEND lines "$<TARGET_FILE:${fuzzer}> ${corpus}\n")
  endforeach()
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/fuzzers.txt CONTENT "${lines}")
endfunction()
