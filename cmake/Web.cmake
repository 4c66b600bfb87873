# The browser build: the same tree compiled to WebAssembly with emscripten,
# SDL2 (its sound only) and libxmp from the folder that ci/web-deps.sh fills,
# and written into one self-contained page, korvane.html (web/page.js). The
# intro is the page's main module; the player library is a side module whose
# bytes the intro carries, writes into its private folder of the in-memory
# file system and loads by name with dlopen. Its tests run in headless
# Chromium (tests/web/).
set(KORVANE_WEB_PREFIX "" CACHE PATH "SDL2 and libxmp built for WebAssembly (the folder ci/web-deps.sh prints)")
if(NOT EXISTS "${KORVANE_WEB_PREFIX}/lib/libxmp.a" OR NOT EXISTS "${KORVANE_WEB_PREFIX}/lib/libSDL2.a")
  message(FATAL_ERROR "KORVANE_WEB_PREFIX must name the folder ci/web-deps.sh prints")
endif()
set(KORVANE_HOST_BUILD "" CACHE PATH "A build of this tree for the build machine, for its tools")
if(NOT EXISTS "${KORVANE_HOST_BUILD}/tools/formc/formc")
  message(FATAL_ERROR "KORVANE_HOST_BUILD must name a build of this tree with formc and embed built")
endif()
# The intro's code is built for speed (-O2), not size: at -Os, and without
# vectors and bulk memory, a frame took four to six times as long as the
# Linux build's; now a third longer, for 82 KB more page (44 KB gzipped;
# bench/web/frame.sh).
# Never -Os before a later -O: this emcc then adds -fno-inline-functions,
# which the later level does not undo. The player's side module asks for -Oz
# itself (modplayer/Web.cmake): its mixing is libxmp's, built for size.
set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")
find_program(KORVANE_NODE node REQUIRED)
# Debian's emcc finds acorn, which it runs on the JavaScript it writes, in
# Debian's node folder; the closure compiler that shrinks that JavaScript is
# npm's, pinned in web/package-lock.json (Debian's is from 2013).
set(KORVANE_CLOSURE ${PROJECT_SOURCE_DIR}/web/node_modules/.bin/google-closure-compiler)
if(NOT EXISTS ${KORVANE_CLOSURE})
  message(FATAL_ERROR "No ${KORVANE_CLOSURE}: run npm ci in web/ (ci/web.sh does)")
endif()
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs
    EM_CLOSURE_COMPILER=${KORVANE_CLOSURE})

# Their headers are searched before the system's (-I, not -isystem): emcc's
# own include path holds the SDL headers of its port. xmp.h marks every
# function to be kept unless told to use visibility instead.
add_library(korvane_xmp STATIC IMPORTED)
set_target_properties(korvane_xmp PROPERTIES
  IMPORTED_LOCATION "${KORVANE_WEB_PREFIX}/lib/libxmp.a"
  INTERFACE_INCLUDE_DIRECTORIES "${KORVANE_WEB_PREFIX}/include"
  INTERFACE_COMPILE_DEFINITIONS XMP_SYM_VISIBILITY
  SYSTEM FALSE)
add_library(korvane_sdl2 STATIC IMPORTED)
set_target_properties(korvane_sdl2 PROPERTIES
  IMPORTED_LOCATION "${KORVANE_WEB_PREFIX}/lib/libSDL2.a"
  INTERFACE_INCLUDE_DIRECTORIES "${KORVANE_WEB_PREFIX}/include/SDL2"
  SYSTEM FALSE)

# The display units are linked whole (they register their classes when
# loaded); CMake knows no way to say so to emcc by itself.
set(CMAKE_CXX_LINK_LIBRARY_USING_WHOLE_ARCHIVE "-Wl,--whole-archive" "<LINK_ITEM>" "-Wl,--no-whole-archive")
set(CMAKE_CXX_LINK_LIBRARY_USING_WHOLE_ARCHIVE_SUPPORTED TRUE)

enable_testing()
# The player's side module catches no exceptions (modplayer/Web.cmake): a
# call that may throw would go through a JavaScript wrapper that cannot
# reach the main module's functions from a side module in this emscripten.
add_subdirectory(modplayer)

# Everything is position-independent (the main module exports what the side
# module imports), and C++ exceptions are caught: the platform reports
# errors by throwing, as on the desktop. Our own functions are hidden: a
# main module exports every visible symbol it defines, each with a line of
# JavaScript, and the side module needs none of ours.
add_compile_options(-fPIC -sDISABLE_EXCEPTION_CATCHING=0 -fvisibility=hidden -fvisibility-inlines-hidden)
add_link_options(-sDISABLE_EXCEPTION_CATCHING=0)
# The intro's own code is built with WebAssembly's vectors and bulk memory
# (memory.copy and memory.fill for memcpy and memset).
add_compile_options(-msimd128 -mbulk-memory)
add_link_options(-msimd128 -mbulk-memory)


include(${CMAKE_CURRENT_LIST_DIR}/HostTools.cmake)
korvane_use_host_tools_and_cross_libraries()
# The canvas is the display; the headless driver stays for the tests, which
# select it to compare every frame with the Linux build's.
set(KORVANE_DRIVER_SDL OFF CACHE BOOL "" FORCE)
set(KORVANE_DRIVER_HEADLESS ON CACHE BOOL "" FORCE)
set(KORVANE_DRIVER_WEB ON CACHE BOOL "" FORCE)
add_subdirectory(platform)
add_subdirectory(assets)
add_subdirectory(app)

# The main module: SDL's audio linked in whole enough for the player's side
# module, which is named on the link line so that what it imports is kept
# and exported (MAIN_MODULE=2 keeps nothing else), but not loaded at start
# (AUTOLOAD_DYLIBS=0): the intro loads it itself. SDL2 is ours, not
# emscripten's port (USE_SDL=0), whose audio needs two of emscripten's
# library functions (web/library_funcs.json: the names begin with a dollar
# sign, which no command line carries safely). The page calls main itself, after the start screen's click.
target_link_libraries(korvane PRIVATE korvane_sdl2)
add_dependencies(korvane bassmod)
target_link_options(korvane PRIVATE
  -sMAIN_MODULE=2 -sAUTOLOAD_DYLIBS=0 $<TARGET_FILE:bassmod>
  -sUSE_SDL=0 -sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${PROJECT_SOURCE_DIR}/web/library_funcs.json
  -sMODULARIZE=1 -sEXPORT_NAME=Korvane -sINVOKE_RUN=0 -sEXIT_RUNTIME=0
  -sEXPORTED_RUNTIME_METHODS=callMain,FS,ENV -sEXPORTED_FUNCTIONS=_main,_emscripten_set_main_loop_timing
  -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=web
  --js-library ${PROJECT_SOURCE_DIR}/platform/backend/web/library_web.js
  --closure 1 --closure-args=--externs=${PROJECT_SOURCE_DIR}/web/closure_externs.js)
set_property(TARGET korvane APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:bassmod>
  ${PROJECT_SOURCE_DIR}/platform/backend/web/library_web.js ${PROJECT_SOURCE_DIR}/web/library_funcs.json
  ${PROJECT_SOURCE_DIR}/web/closure_externs.js)

# The page: the module's JavaScript and its WebAssembly, deflated, inside
# web/shell.html; within 768 KiB, and 448 KiB once gzip -9 has had it.
set(KORVANE_PAGE ${PROJECT_BINARY_DIR}/korvane.html)
add_custom_command(
  OUTPUT ${KORVANE_PAGE}
  COMMAND ${KORVANE_NODE} ${PROJECT_SOURCE_DIR}/web/page.js
          ${PROJECT_SOURCE_DIR}/web/shell.html ${PROJECT_BINARY_DIR}/korvane.js
          ${PROJECT_BINARY_DIR}/korvane.wasm ${KORVANE_PAGE} 786432 458752
  DEPENDS korvane ${PROJECT_SOURCE_DIR}/web/page.js ${PROJECT_SOURCE_DIR}/web/shell.html
  COMMENT "Writing the page korvane.html"
  VERBATIM)
add_custom_target(korvane_page ALL DEPENDS ${KORVANE_PAGE})

add_subdirectory(tests/web)

# The frame composition benchmark, run by node, where ci/web-deps.sh --bench
# has built Google Benchmark (bench/web/frame.sh runs it beside the Linux
# one). Built only when asked for: the page and its tests do not need it.
if(EXISTS "${KORVANE_WEB_PREFIX}/lib/libbenchmark.a")
  add_library(benchmark::benchmark STATIC IMPORTED)
  set_target_properties(benchmark::benchmark PROPERTIES
    IMPORTED_LOCATION "${KORVANE_WEB_PREFIX}/lib/libbenchmark.a"
    INTERFACE_INCLUDE_DIRECTORIES "${KORVANE_WEB_PREFIX}/include"
    INTERFACE_COMPILE_DEFINITIONS BENCHMARK_STATIC_DEFINE)
  set(benchmark_FOUND TRUE)
  add_subdirectory(bench/frame)
  set_target_properties(frame_bench PROPERTIES EXCLUDE_FROM_ALL TRUE)
  # The browser driver's JavaScript is linked as in the page, though node
  # never calls it; the form is given memory to grow into, as in the page.
  # This emscripten fetches its WebAssembly when a fetch exists, and node 18
  # and later have one that cannot read files: it is compiled at once instead.
  target_link_options(frame_bench PRIVATE -sENVIRONMENT=node -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1
    -sWASM_ASYNC_COMPILATION=0
    --js-library ${PROJECT_SOURCE_DIR}/platform/backend/web/library_web.js)
endif()
