# cmake -DMAN=program/qeltcfg.1 -DSCENARIOS=tests/scenarios/scenarios.txt [-DGROFF=groff]
#       -P check_man_page.cmake
# The man page names every key that the dialog is played with (each key of the scenarios'
# actions, and the terminal's own Ctrl+C and Ctrl+Z) in its KEYBOARD section, and its options;
# with groff, it renders without a warning.
cmake_minimum_required(VERSION 3.21)
file(READ "${MAN}" page)
set(problems "")

string(FIND "${page}" ".SH KEYBOARD" start)
string(FIND "${page}" ".SH ENVIRONMENT" end)
if(start EQUAL -1 OR end LESS start)
  message(FATAL_ERROR "${MAN}: no KEYBOARD section before ENVIRONMENT")
endif()
math(EXPR length "${end} - ${start}")
string(SUBSTRING "${page}" ${start} ${length} keyboard)

# The scenarios' keys as the man page names them; a key of the scenarios missing here fails,
# so that a key taken into the dialog's scenarios is taken into the manual too.
set(names
  "Tab=Tab" "S-Tab=Shift+Tab" "Space=Space" "Enter=Enter" "Esc=Esc" "Up=Up" "Down=Down"
  "Left=Left" "Right=Right" "PgUp=PgUp" "PgDn=PgDn" "Home=Home" "End=End" "F4=F4"
  "BS=Backspace" "Del=Delete" "S-Left=Shift+Left" "S-Right=Shift+Right" "S-Home=Shift+Home"
  "S-End=Shift+End" "S-Del=Shift+Delete" "S-Ins=Shift+Insert" "C-Ins=Ctrl+Insert"
  "A-Down=Alt+Down" "A-Up=Alt+Up" "A-F4=Alt+F4"
  "A-Space=Alt+Space" "A-f=Alt+F" "A-l=Alt+L")
file(STRINGS "${SCENARIOS}" actions REGEX "^do ")
set(keys "")
foreach(line IN LISTS actions)
  string(REGEX REPLACE "^do +" "" line "${line}")
  string(REPLACE " " ";" words "${line}")
  foreach(word IN LISTS words)
    # Typed text, clicks and Ctrl with a letter (which types nothing) name no key.
    if(word MATCHES "^(type|click):" OR word MATCHES "^C-.$" OR word STREQUAL "")
      continue()
    endif()
    list(APPEND keys "${word}")
  endforeach()
endforeach()
list(REMOVE_DUPLICATES keys)
set(wanted "Ctrl+C" "Ctrl+Z")
foreach(key IN LISTS keys)
  set(found "")
  foreach(pair IN LISTS names)
    string(REPLACE "=" ";" parts "${pair}")
    list(GET parts 0 action)
    list(GET parts 1 name)
    if(action STREQUAL key)
      set(found "${name}")
    endif()
  endforeach()
  if(found STREQUAL "")
    string(APPEND problems "the scenarios' key ${key} has no name in this check; ")
  else()
    list(APPEND wanted "${found}")
  endif()
endforeach()
foreach(name IN LISTS wanted)
  string(FIND "${keyboard}" "${name}" at)
  if(at EQUAL -1)
    string(APPEND problems "KEYBOARD does not name ${name}; ")
  endif()
endforeach()
# Enter on a focused Cancel, and the keys that move the caret, not the list, in a size field.
foreach(text "Cancel when Cancel has the focus" "they never move in the list")
  string(FIND "${keyboard}" "${text}" at)
  if(at EQUAL -1)
    string(APPEND problems "KEYBOARD does not say \"${text}\"; ")
  endif()
endforeach()
string(FIND "${page}" ".SH OPTIONS" options)
foreach(option "help" "version")
  string(FIND "${page}" ".B \\-\\-${option}\n" at)
  if(options EQUAL -1 OR at LESS options)
    string(APPEND problems "OPTIONS does not hold --${option}; ")
  endif()
endforeach()

if(NOT GROFF AND "$ENV{CI}" STREQUAL "true")
  string(APPEND problems "no groff to render the page with (CI has it: groff-base); ")
elseif(GROFF)
  execute_process(COMMAND "${GROFF}" -k -man -Tutf8 -ww -z "${MAN}"
                  ERROR_VARIABLE warnings RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT warnings STREQUAL "")
    string(APPEND problems "groff: ${warnings}; ")
  endif()
endif()

if(problems)
  message(FATAL_ERROR "${MAN}: ${problems}")
endif()
list(LENGTH wanted count)
message(STATUS "${MAN}: ${count} keys named, both options; rendered: ${GROFF}")
