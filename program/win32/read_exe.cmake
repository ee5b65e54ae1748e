# Included by the checks of the built program (check_exe.cmake, check_resources.cmake): the
# module definition's name, description and exports (DEF), and the executable's headers and
# directories as objdump prints them (EXE, OBJDUMP) in `dump`.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ModuleDefinition.cmake)
qeltcfg_parse_module_definition("${DEF}" name description exports)
execute_process(COMMAND "${OBJDUMP}" -p "${EXE}" OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${EXE} failed")
endif()
set(problems "")
