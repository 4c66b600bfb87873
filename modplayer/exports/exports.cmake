# The player library's exported names, read from their one list
# (bassmod_exports.h) and written into the build tree as the version script
# (BASSMOD_VERSION_SCRIPT) and the .def file (BASSMOD_DEF_FILE). Editing the
# list configures again. Included by modplayer/CMakeLists.txt on every system.

set(_list ${CMAKE_CURRENT_LIST_DIR}/bassmod_exports.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_list})
file(READ ${_list} _text)
string(REGEX MATCHALL "X\\(BASSMOD_[A-Za-z0-9_]+," _rows "${_text}")
set(BASSMOD_EXPORT_NAMES)
foreach(_row IN LISTS _rows)
  string(REGEX REPLACE "^X\\((.+),$" "\\1" _name "${_row}")
  list(APPEND BASSMOD_EXPORT_NAMES ${_name})
endforeach()
if(NOT BASSMOD_EXPORT_NAMES)
  message(FATAL_ERROR "${_list} lists no entry point")
endif()

# The list's folder, for the library, its binding and their tests: it holds
# the list only, no code of the library.
add_library(bassmod_exports INTERFACE)
target_include_directories(bassmod_exports INTERFACE ${CMAKE_CURRENT_LIST_DIR})

set(_made "Made by CMake from modplayer/exports/bassmod_exports.h: edit the list, not this file.")
string(JOIN ";\n    " _names ${BASSMOD_EXPORT_NAMES})
set(BASSMOD_VERSION_SCRIPT ${CMAKE_CURRENT_BINARY_DIR}/bassmod.map)
file(CONFIGURE OUTPUT ${BASSMOD_VERSION_SCRIPT} CONTENT
"/* The library's whole face: these names and nothing else.
   ${_made} */
{
  global:
    ${_names};
  local:
    *;
};
")
string(JOIN "\n    " _names ${BASSMOD_EXPORT_NAMES})
set(BASSMOD_DEF_FILE ${CMAKE_CURRENT_BINARY_DIR}/bassmod.def)
file(CONFIGURE OUTPUT ${BASSMOD_DEF_FILE} CONTENT
"; The library's whole face on Windows: these names and nothing else, exported by name.
; ${_made}
LIBRARY BASSMOD.dll
EXPORTS
    ${_names}
")
