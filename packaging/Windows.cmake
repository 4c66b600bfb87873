# The Windows release archive, korvane-<version>-win32.zip or -win64.zip in
# the folder of release outputs (KORVANE_RELEASE_DIR): one folder holding
# korvane.exe, README.txt (CRLF, as Notepad wants), the licence and the
# third-party notices. Included by cmake/Windows.cmake once the intro is part
# of the build.

# Both archives' paths, for the tests: 64-bit Windows runs the 32-bit one too.
foreach(_b 32 64)
  set(KORVANE_RELEASE_ZIP_WIN${_b} ${KORVANE_RELEASE_DIR}/korvane-${PROJECT_VERSION}-win${_b}.zip)
endforeach()
get_filename_component(_zip32 ${KORVANE_RELEASE_ZIP_WIN32} NAME)
get_filename_component(_zip64 ${KORVANE_RELEASE_ZIP_WIN64} NAME)

# One line each: README.txt takes Windows' line ends from its template only.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(_bits 32)
  set(KORVANE_WINDOWS "32-bit Windows")
  set(KORVANE_NEEDS "Windows 7 or later, 32-bit or 64-bit (or Wine on Linux).")
  set(KORVANE_OTHER_BUILD "On 64-bit Windows ${_zip64} runs natively.")
else()
  set(_bits 64)
  set(KORVANE_WINDOWS "64-bit Windows")
  set(KORVANE_NEEDS "Windows 7 or later, 64-bit (or Wine on Linux).")
  set(KORVANE_OTHER_BUILD "For 32-bit Windows take ${_zip32}.")
endif()
set(KORVANE_VERSION ${PROJECT_VERSION})
set(KORVANE_RELEASE_ZIP ${KORVANE_RELEASE_ZIP_WIN${_bits}})
get_filename_component(_name ${KORVANE_RELEASE_ZIP} NAME_WLE)
set(_stage ${CMAKE_CURRENT_BINARY_DIR}/release/${_name})

# The texts, with Windows' line ends.
configure_file(${CMAKE_CURRENT_LIST_DIR}/windows/README.txt.in ${_stage}/README.txt @ONLY NEWLINE_STYLE CRLF)
foreach(_text LICENSE THIRD-PARTY-NOTICES)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${_text})
  file(READ ${PROJECT_SOURCE_DIR}/${_text} _content)
  string(REPLACE "\r\n" "\n" _content "${_content}")
  string(REPLACE "\n" "\r\n" _content "${_content}")
  file(WRITE ${_stage}/${_text}.txt "${_content}")
endforeach()

add_custom_command(OUTPUT ${KORVANE_RELEASE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:korvane> ${_stage}/korvane.exe
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KORVANE_RELEASE_DIR}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${KORVANE_RELEASE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${KORVANE_RELEASE_ZIP} --format=zip
          ${_name}/korvane.exe ${_name}/README.txt ${_name}/LICENSE.txt ${_name}/THIRD-PARTY-NOTICES.txt
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/release
  DEPENDS korvane korvane_size ${_stage}/README.txt ${_stage}/LICENSE.txt ${_stage}/THIRD-PARTY-NOTICES.txt
  COMMENT "Packing ${_name}.zip"
  VERBATIM)
add_custom_target(release_zip ALL DEPENDS ${KORVANE_RELEASE_ZIP})
