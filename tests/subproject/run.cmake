# cmake -DSOURCE=<qeltcfg> -DWORK=<empty directory> -DGENERATOR=<generator>
#       -DCXX=<compiler> -P run.cmake
# Configures, builds and installs the consumer project over qeltcfg, then checks that the build
# holds no program of ours, that installing put nothing anywhere, and that the consumer runs.
foreach(var SOURCE WORK GENERATOR CXX)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run.cmake needs -D${var}=...")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
set(build ${WORK}/build)
set(prefix ${WORK}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}\n${out}")
  endif()
endfunction()

# No build type: qeltcfg must not choose one for its parent. No zlib: only the program's icon
# tool needs it.
run(${CMAKE_COMMAND} -S ${SOURCE}/tests/subproject -B ${build} -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX} -DQELTCFG_SOURCE_DIR=${SOURCE} -DCONSUMER_BUILD_TYPE=
    -DCMAKE_DISABLE_FIND_PACKAGE_ZLIB=ON -DCMAKE_INSTALL_PREFIX=${prefix})
run(${CMAKE_COMMAND} --build ${build} --parallel 4)
run(${CMAKE_COMMAND} --install ${build})

file(GLOB_RECURSE installed LIST_DIRECTORIES false ${prefix}/*)
if(installed)
  message(FATAL_ERROR "installing the parent installed files of qeltcfg: ${installed}")
endif()
file(GLOB_RECURSE built LIST_DIRECTORIES false ${build}/*)
list(FILTER built INCLUDE REGEX "/(qeltcfg|qeltcfg_icon_to_png|qeltcfg\\.png|WIN\\.INI|CPackConfig\\.cmake)$")
if(built)
  message(FATAL_ERROR "the parent's build holds qeltcfg's own program or files: ${built}")
endif()
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${build} -N OUTPUT_VARIABLE tests)
if(NOT tests MATCHES "Total Tests: 0")
  message(FATAL_ERROR "qeltcfg added tests to its parent:\n${tests}")
endif()

file(MAKE_DIRECTORY ${WORK}/windows)
file(WRITE ${WORK}/windows/QELT.INI "[QELT]\nBaseFont=Helv,20\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E env WINDIR=${WORK}/windows ${build}/consumer
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0 OR NOT out MATCHES "BaseFont=Helv,20")
  message(FATAL_ERROR "the consumer failed (${result}): ${out}")
endif()
