# Reads the module definition (.def) for the program's own use: its name, its description and
# the names it exports.
#   qeltcfg_read_module_definition(<def file> <header to write> <dynamic list to write>)
function(qeltcfg_read_module_definition def header dynlist)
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
      list(APPEND exports "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^[A-Z]")
      set(in_exports FALSE)
    endif()
  endforeach()
  if(name STREQUAL "" OR description STREQUAL "" OR exports STREQUAL "")
    message(FATAL_ERROR "${def}: NAME, DESCRIPTION or EXPORTS missing")
  endif()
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
