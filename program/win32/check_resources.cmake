# cmake -DEXE=qeltcfg.exe -DOBJDUMP=objdump -DWINDRES=windres -DDEF=dialog/qeltcfg.def
#       -DVERSION=1.0.0 -P check_resources.cmake
# The built program's resources as Windows finds them, by the executable's resource
# directory: the icon, the dialog, the help texts, the version and the manifest, each of them
# Japanese; and what its version and manifest say, read back from the executable.
cmake_minimum_required(VERSION 3.21)
include(${CMAKE_CURRENT_LIST_DIR}/read_exe.cmake)

# The directory's three levels (type, name, language) are indented by 3, 5 and 7 blanks.
string(REGEX MATCH "The \\.rsrc Resource Directory section:\n([^\n]+\n)+" directory "${dump}")
if(directory STREQUAL "")
  message(FATAL_ERROR "${EXE} has no resource directory")
endif()
string(REGEX MATCHALL "\n[0-9a-f]+   Entry: ID: 0x[0-9a-f]+" type_lines "${directory}")
string(REGEX MATCHALL "\n[0-9a-f]+       Entry: ID: 0x[0-9a-f]+" language_lines "${directory}")
set(types "")
foreach(line IN LISTS type_lines)
  string(REGEX REPLACE ".*0x0*([0-9a-f]+)$" "\\1" type "${line}")
  list(APPEND types "${type}")
endforeach()
# RT_ICON 3, RT_DIALOG 5, RT_STRING 6, RT_GROUP_ICON 0xe, RT_VERSION 0x10, RT_MANIFEST 0x18.
foreach(expected 3 5 6 e 10 18)
  if(NOT expected IN_LIST types)
    string(APPEND problems "no resource of type 0x${expected}; ")
  endif()
endforeach()
list(LENGTH language_lines language_count)
if(language_count EQUAL 0)
  string(APPEND problems "no language entries; ")
endif()
foreach(line IN LISTS language_lines)
  # LANG_JAPANESE with SUBLANG_DEFAULT: 0x0411.
  if(NOT line MATCHES "ID: 0x000411$")
    string(REGEX REPLACE "^\n[0-9a-f]+ +Entry: " "" entry "${line}")
    string(APPEND problems "a resource in language ${entry}, not Japanese (0x411); ")
  endif()
endforeach()

# The version and the manifest as windres reads them back from the executable.
execute_process(COMMAND "${WINDRES}" --input-format=coff --output-format=rc -i "${EXE}"
                OUTPUT_VARIABLE script RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${WINDRES} could not read the resources of ${EXE}")
endif()
string(REPLACE "." ", " numbers "${VERSION}")
set(wanted
  "FILEVERSION ${numbers}, 0\n"
  "PRODUCTVERSION ${numbers}, 0\n"
  "FILETYPE 0x1\n"
  "BLOCK \"041104B0\""
  "VALUE \"FileDescription\", \"${description}\""
  "VALUE \"FileVersion\", \"${VERSION}\""
  "VALUE \"ProductVersion\", \"${VERSION}\""
  "VALUE \"ProductName\", \"qeltcfg\""
  "VALUE \"InternalName\", \"${name}\""
  "VALUE \"OriginalFilename\", \"qeltcfg.exe\""
  "VALUE \"LegalCopyright\", \"Copyright (C) "
  "VALUE \"Translation\", 0x411, 1200"
  "1 24 /* RT_MANIFEST */"
  "requestedExecutionLevel level=\"\"asInvoker\"\""
  # Windows 10 and 11
  "supportedOS Id=\"\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"\""
  ">false</dpiAware>"
  ">true</gdiScaling>")
foreach(text IN LISTS wanted)
  string(FIND "${script}" "${text}" at)
  if(at EQUAL -1)
    string(APPEND problems "the resources lack ${text}; ")
  endif()
endforeach()

if(problems)
  message(FATAL_ERROR "${EXE}: ${problems}\n${directory}")
endif()
message(STATUS "${EXE}: resources of types ${types}, each Japanese; version ${VERSION}; a manifest")
