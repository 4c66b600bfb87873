# The player library as a Windows DLL: the same library, its sound through
# Windows' own waveOut, libxmp and the C and C++ runtimes linked in, so that
# it imports nothing but Windows' own DLLs. Its names are exported by the .def
# file made from their list (exports/exports.cmake). Included by
# CMakeLists.txt for a Windows build.

set(_warnings -Wconversion -Wno-sign-conversion
    # The Linux build marks the exports with ELF visibility, which PE files
    # do not have; the .def file names them instead.
    -Wno-attributes)

add_library(bassmod_core STATIC music.cpp)
target_include_directories(bassmod_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(bassmod_core PUBLIC korvane_xmp PRIVATE korvane_warnings)
target_compile_options(bassmod_core PRIVATE ${_warnings} -Os -ffunction-sections -fdata-sections)

add_library(bassmod SHARED bassmod.cpp output_waveout.cpp runtime_win.cpp ${BASSMOD_DEF_FILE})
target_link_libraries(bassmod PRIVATE korvane_warnings bassmod_core bassmod_exports korvane_xmp winmm)
set_target_properties(bassmod PROPERTIES PREFIX ""
  LINK_DEPENDS ${BASSMOD_DEF_FILE})
target_compile_options(bassmod PRIVATE ${_warnings} -Os -ffunction-sections -fdata-sections)
# On 32-bit Windows the entry points' symbols carry their calling convention
# (BASSMOD_Init@12); the .def file's plain names are bound to them on purpose.
# The map tells what takes the space (bench/windows/size.sh).
target_link_options(bassmod PRIVATE -Wl,--gc-sections -Wl,-O1 -Wl,--enable-stdcall-fixup
                    -Wl,-Map=${CMAKE_CURRENT_BINARY_DIR}/bassmod.dll.map)

# The same library with its sound through SDL2 linked in: built only to
# compare size and latency with the waveOut one (bench/windows/), never shipped.
add_library(bassmod_sdl SHARED EXCLUDE_FROM_ALL bassmod.cpp output_sdl.cpp runtime_win.cpp ${BASSMOD_DEF_FILE})
target_link_libraries(bassmod_sdl PRIVATE korvane_warnings bassmod_core bassmod_exports korvane_xmp korvane_sdl2)
set_target_properties(bassmod_sdl PROPERTIES PREFIX "")
target_compile_options(bassmod_sdl PRIVATE ${_warnings} -Os -ffunction-sections -fdata-sections)
target_link_options(bassmod_sdl PRIVATE -Wl,--gc-sections -Wl,-O1 -Wl,--enable-stdcall-fixup)

# The stripped copy that the intro embeds and writes out under this name,
# within a budget of 256 KiB.
include(${PROJECT_SOURCE_DIR}/cmake/StripAndCheckSize.cmake)
set(KORVANE_PLAYER_IMAGE ${CMAKE_CURRENT_BINARY_DIR}/BassMod.DLL CACHE INTERNAL "")
korvane_strip_and_check_size(bassmod_image TARGET bassmod OUTPUT ${KORVANE_PLAYER_IMAGE} MAX_BYTES 262144
                             COMMENT "Stripping the player library into BassMod.DLL")
