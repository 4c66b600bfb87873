# The player library as a WebAssembly side module for the browser build: the
# same sources, its sound through SDL2's audio (WebAudio in the page), libxmp
# linked in. SDL and the C and C++ runtimes are the page's main module's,
# which the side module imports by name when the intro loads it with dlopen.
# Included by modplayer/CMakeLists.txt for a browser build (cmake/Web.cmake).

set(_warnings -Wconversion -Wno-sign-conversion)

add_library(bassmod_core STATIC music.cpp)
target_include_directories(bassmod_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(bassmod_core PUBLIC korvane_xmp PRIVATE korvane_warnings)
target_compile_options(bassmod_core PRIVATE ${_warnings} -fPIC -fvisibility=hidden -Oz)

add_executable(bassmod bassmod.cpp output_sdl.cpp)
target_link_libraries(bassmod PRIVATE korvane_warnings bassmod_core bassmod_exports korvane_xmp)
# SDL's header only: its code is the main module's.
target_include_directories(bassmod PRIVATE ${KORVANE_WEB_PREFIX}/include/SDL2)
target_compile_options(bassmod PRIVATE ${_warnings} -fPIC -fvisibility=hidden -Oz)
# It exports the names of the list (exports/exports.cmake) and nothing else,
# so that whatever they do not reach is left out.
list(TRANSFORM BASSMOD_EXPORT_NAMES PREPEND "_" OUTPUT_VARIABLE _exports)
list(JOIN _exports "," _exports)
target_link_options(bassmod PRIVATE -sSIDE_MODULE=2 -sEXPORTED_FUNCTIONS=${_exports} -Oz)
set_target_properties(bassmod PROPERTIES SUFFIX .wasm)

# The copy that the intro embeds and writes out under its own name, within a
# budget of 256 KiB.
include(${PROJECT_SOURCE_DIR}/cmake/StripAndCheckSize.cmake)
set(KORVANE_PLAYER_IMAGE ${CMAKE_CURRENT_BINARY_DIR}/BassMod.DLL CACHE INTERNAL "")
add_custom_command(
  OUTPUT ${KORVANE_PLAYER_IMAGE}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:bassmod> ${KORVANE_PLAYER_IMAGE}
  COMMAND ${CMAKE_COMMAND} -DFILE=${KORVANE_PLAYER_IMAGE} -DMAX=262144 -DSANITIZE=OFF
          -P ${PROJECT_SOURCE_DIR}/cmake/StripAndCheckSize.cmake
  DEPENDS bassmod
  COMMENT "Copying the player's side module into BassMod.DLL"
  VERBATIM)
add_custom_target(bassmod_image ALL DEPENDS ${KORVANE_PLAYER_IMAGE})
