# Cross-compiling for Windows with Debian's mingw-w64 (the POSIX threads
# flavour, which std::thread and std::mutex need). KORVANE_WINDOWS_ARCH picks
# the processor: x86_64 (64-bit Windows, the default) or i686 (32-bit).
set(KORVANE_WINDOWS_ARCH x86_64 CACHE STRING "The Windows processor: x86_64 or i686")
set_property(CACHE KORVANE_WINDOWS_ARCH PROPERTY STRINGS x86_64 i686)
if(NOT KORVANE_WINDOWS_ARCH MATCHES "^(x86_64|i686)$")
  message(FATAL_ERROR "KORVANE_WINDOWS_ARCH is x86_64 or i686, not '${KORVANE_WINDOWS_ARCH}'")
endif()
# The checks CMake compiles in projects of their own read this file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KORVANE_WINDOWS_ARCH)

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${KORVANE_WINDOWS_ARCH})
set(_triple ${KORVANE_WINDOWS_ARCH}-w64-mingw32)
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
