# The Windows build: the same tree cross-compiled with mingw-w64 for 64-bit or
# 32-bit Windows (cmake/mingw-w64.cmake with KORVANE_WINDOWS_ARCH x86_64 or
# i686), SDL2 and libxmp static from the folder that ci/mingw-deps.sh fills
# for that processor, everything linked so that the files need nothing but
# Windows' own DLLs. Its tests run under Wine (tests/windows/).
set(KORVANE_MINGW_PREFIX "" CACHE PATH "SDL2 and libxmp built for mingw (the folder ci/mingw-deps.sh prints)")
if(NOT EXISTS "${KORVANE_MINGW_PREFIX}/lib/libxmp.a" OR NOT EXISTS "${KORVANE_MINGW_PREFIX}/lib/libSDL2.a")
  message(FATAL_ERROR "KORVANE_MINGW_PREFIX must name the folder ci/mingw-deps.sh prints")
endif()

# libxmp, linked in: its header marks every function dllimport unless told.
add_library(korvane_xmp STATIC IMPORTED)
set_target_properties(korvane_xmp PROPERTIES
  IMPORTED_LOCATION "${KORVANE_MINGW_PREFIX}/lib/libxmp.a"
  INTERFACE_INCLUDE_DIRECTORIES "${KORVANE_MINGW_PREFIX}/include"
  INTERFACE_COMPILE_DEFINITIONS BUILDING_STATIC)

# SDL2, linked in, with the system libraries its Windows drivers call.
add_library(korvane_sdl2 STATIC IMPORTED)
set_target_properties(korvane_sdl2 PROPERTIES
  IMPORTED_LOCATION "${KORVANE_MINGW_PREFIX}/lib/libSDL2.a"
  INTERFACE_INCLUDE_DIRECTORIES "${KORVANE_MINGW_PREFIX}/include/SDL2"
  INTERFACE_LINK_LIBRARIES "m;user32;gdi32;winmm;imm32;ole32;oleaut32;version;uuid;advapi32;setupapi;shell32;dinput8")

# The C and C++ runtimes and the threads library go into each file, so that
# none of mingw's DLLs is needed beside it.
add_link_options(-static -static-libgcc -static-libstdc++)

# The build-time tools and the tests' host helpers come from a build for the
# machine we build on (./setup.sh windows makes it in build-winhost/).
set(KORVANE_HOST_BUILD "" CACHE PATH "A build of this tree for the build machine, for its tools")

enable_testing()
add_subdirectory(modplayer)

# The intro, once the build-time tools exist for this machine.
if(KORVANE_HOST_BUILD AND EXISTS "${KORVANE_HOST_BUILD}/tools/formc/formc")
  include(${CMAKE_CURRENT_LIST_DIR}/HostTools.cmake)
  korvane_use_host_tools_and_cross_libraries()
  add_subdirectory(platform)
  add_subdirectory(assets)
  add_subdirectory(app)
  # A program of the desktop: no console window opens beside it. It is
  # linked stripped and must stay within 4 MiB; its map says what takes the
  # space (bench/windows/size.sh).
  target_link_options(korvane PRIVATE -mwindows -s -Wl,-Map=${PROJECT_BINARY_DIR}/korvane.exe.map)
  add_custom_target(korvane_size ALL
    COMMAND ${CMAKE_COMMAND} -DFILE=$<TARGET_FILE:korvane> -DMAX=4194304 -DSANITIZE=OFF
            -P ${PROJECT_SOURCE_DIR}/cmake/StripAndCheckSize.cmake
    DEPENDS korvane
    VERBATIM)
  # The release archive of this processor (packaging/Windows.cmake).
  include(${PROJECT_SOURCE_DIR}/packaging/Windows.cmake)
  # The peer of the start-up figures under Wine (bench/windows/startup.sh).
  add_executable(minimal_window EXCLUDE_FROM_ALL bench/windows/minimal_window.cpp)
  set_target_properties(minimal_window PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench/windows)
  target_link_libraries(minimal_window PRIVATE -lmingw32 ${KORVANE_MINGW_PREFIX}/lib/libSDL2main.a korvane_sdl2)
  target_link_options(minimal_window PRIVATE -mwindows -s)
  # The frame composition benchmark, where ci/mingw-deps.sh has built
  # Google Benchmark (bench/windows/frame.sh runs it beside the Linux one).
  if(EXISTS "${KORVANE_MINGW_PREFIX}/lib/libbenchmark.a")
    add_library(benchmark::benchmark STATIC IMPORTED)
    set_target_properties(benchmark::benchmark PROPERTIES
      IMPORTED_LOCATION "${KORVANE_MINGW_PREFIX}/lib/libbenchmark.a"
      INTERFACE_INCLUDE_DIRECTORIES "${KORVANE_MINGW_PREFIX}/include"
      INTERFACE_COMPILE_DEFINITIONS BENCHMARK_STATIC_DEFINE
      INTERFACE_LINK_LIBRARIES "shlwapi")
    set(benchmark_FOUND TRUE)
    add_subdirectory(bench/frame)
  endif()
endif()

add_subdirectory(tests/windows)
