# korvane_strip_and_check_size(<target name> TARGET <built target> OUTPUT <file>
#                              MAX_BYTES <n> COMMENT <text>)
#
# Strips a built file into OUTPUT, as part of the default build, and fails the
# build when the stripped file outgrows its budget of MAX_BYTES. A sanitizer
# build (KORVANE_SANITIZE) only warns: its instrumented code is expected to be
# larger and is never shipped.
#
# Run as a script (cmake -DFILE=... -DMAX=... -DSANITIZE=... -P this file),
# the same file is the size check itself.
if(CMAKE_SCRIPT_MODE_FILE)
  file(SIZE "${FILE}" size)
  get_filename_component(name "${FILE}" NAME)
  if(size GREATER MAX)
    if(SANITIZE)
      message(WARNING "${FILE} is ${size} bytes, more than the ${MAX} a release allows (sanitizer build)")
    else()
      file(REMOVE "${FILE}")
      message(FATAL_ERROR "${FILE} is ${size} bytes, more than the ${MAX} allowed")
    endif()
  else()
    message(STATUS "${name}: ${size} bytes (budget ${MAX})")
  endif()
  return()
endif()

function(korvane_strip_and_check_size name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TARGET;OUTPUT;MAX_BYTES;COMMENT" "")
  add_custom_command(
    OUTPUT ${arg_OUTPUT}
    COMMAND ${CMAKE_STRIP} --strip-all -o ${arg_OUTPUT} $<TARGET_FILE:${arg_TARGET}>
    COMMAND ${CMAKE_COMMAND} -DFILE=${arg_OUTPUT} -DMAX=${arg_MAX_BYTES} -DSANITIZE=${KORVANE_SANITIZE}
            -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
    DEPENDS ${arg_TARGET} ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
    COMMENT "${arg_COMMENT}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${arg_OUTPUT})
endfunction()
