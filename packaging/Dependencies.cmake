# Run by cpack before it makes the Debian package: the package's Depends line, as
# dpkg-shlibdeps computes it from the libraries that KORVANE_SHLIBDEPS_FILES link to.
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps REQUIRED)
# dpkg-shlibdeps insists on being run from a source package's top folder.
set(work "${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/shlibdeps")
file(REMOVE_RECURSE "${work}")
file(WRITE "${work}/debian/control" "")
set(arguments)
foreach(file IN LISTS KORVANE_SHLIBDEPS_FILES)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "${file} is missing: build the project before packaging it")
  endif()
  list(APPEND arguments "-e${file}")
endforeach()
execute_process(COMMAND "${DPKG_SHLIBDEPS}" -O ${arguments}
                WORKING_DIRECTORY "${work}"
                OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT output MATCHES "shlibs:Depends=([^\n]+)")
  message(FATAL_ERROR "dpkg-shlibdeps failed (${status}): ${errors}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
message(STATUS "Depends: ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
