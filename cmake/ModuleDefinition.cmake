# Reads the module definition (.def) of Windows 3.x: its name, its description, and the names
# it exports with their ordinals ("NAME@ORDINAL" each).
#   qeltcfg_parse_module_definition(<def file> <name var> <description var> <exports var>)
function(qeltcfg_parse_module_definition def name_var description_var exports_var)
  file(STRINGS "${def}" lines)
  set(name "")
  set(description "")
  set(exports "")
  set(in_exports FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "^NAME[ \t]+([A-Za-z0-9_]+)")
      set(name "${CMAKE_MATCH_1}")
      set(in_exports FALSE)
    elseif(line MATCHES "^DESCRIPTION[ \t]+'([^']*)'")
      set(description "${CMAKE_MATCH_1}")
      set(in_exports FALSE)
    elseif(line MATCHES "^EXPORTS")
      set(in_exports TRUE)
    elseif(in_exports AND line MATCHES "^[ \t]+([A-Za-z_][A-Za-z0-9_]*)[ \t]+@([0-9]+)")
      list(APPEND exports "${CMAKE_MATCH_1}@${CMAKE_MATCH_2}")
    elseif(line MATCHES "^[A-Z]")
      set(in_exports FALSE)
    endif()
  endforeach()
  if(name STREQUAL "" OR description STREQUAL "" OR exports STREQUAL "")
    message(FATAL_ERROR "${def}: NAME, DESCRIPTION or EXPORTS missing")
  endif()
  set(${name_var} "${name}" PARENT_SCOPE)
  set(${description_var} "${description}" PARENT_SCOPE)
  set(${exports_var} "${exports}" PARENT_SCOPE)
endfunction()

# The module definition for the Linux program's own use: its name and description in a header,
# the names it exports as a dynamic list for the linker.
#   qeltcfg_read_module_definition(<def file> <header to write> <dynamic list to write>)
function(qeltcfg_read_module_definition def header dynlist)
  qeltcfg_parse_module_definition("${def}" name description numbered)
  set(exports "")
  foreach(export IN LISTS numbered)
    string(REGEX REPLACE "@.*" "" export "${export}")
    list(APPEND exports "${export}")
  endforeach()
  string(REPLACE ";" "\", \"" export_strings "${exports}")
  file(CONFIGURE OUTPUT "${header}" CONTENT
"// Generated from the module definition ${def}; do not edit.
#ifndef QELTCFG_MODULE_INFO_H
#define QELTCFG_MODULE_INFO_H
#define QELTCFG_MODULE_NAME \"${name}\"
#define QELTCFG_MODULE_DESCRIPTION \"${description}\"
// The names the program exports, for the check that each one is in its dynamic symbol table.
#define QELTCFG_MODULE_EXPORTS { \"${export_strings}\" }
#endif
")
  string(REPLACE ";" ";\n  " export_lines "${exports}")
  file(CONFIGURE OUTPUT "${dynlist}" CONTENT "{\n  ${export_lines};\n};\n")
endfunction()

# The module definition as the Win32 linker reads it: the name, the description, and the
# exports with their ordinals. The rest (EXETYPE, segments, 16-bit heap and stack) is Windows
# 3.x's alone.
#   qeltcfg_write_win32_module_definition(<def file> <def file to write>)
function(qeltcfg_write_win32_module_definition def output)
  qeltcfg_parse_module_definition("${def}" name description numbered)
  set(lines "")
  foreach(export IN LISTS numbered)
    string(REPLACE "@" " @" export "${export}")
    string(APPEND lines "  ${export}\n")
  endforeach()
  file(CONFIGURE OUTPUT "${output}" CONTENT
"; Generated from ${def}; do not edit.
NAME ${name}
DESCRIPTION '${description}'
EXPORTS
${lines}")
endfunction()
