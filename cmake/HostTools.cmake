# For a cross build (Windows, the browser): the build-time tools come from a
# build for this machine (KORVANE_HOST_BUILD), and the cross-built SDL2 and
# libxmp stand under the names the rest of the tree knows them by.
macro(korvane_use_host_tools_and_cross_libraries)
  foreach(tool formc embed)
    add_executable(${tool} IMPORTED)
    set_target_properties(${tool} PROPERTIES IMPORTED_LOCATION "${KORVANE_HOST_BUILD}/tools/${tool}/${tool}")
  endforeach()
  add_library(PkgConfig::SDL2 INTERFACE IMPORTED)
  set_property(TARGET PkgConfig::SDL2 PROPERTY INTERFACE_LINK_LIBRARIES korvane_sdl2)
  add_library(PkgConfig::XMP INTERFACE IMPORTED)
  set_property(TARGET PkgConfig::XMP PROPERTY INTERFACE_LINK_LIBRARIES korvane_xmp)
endmacro()
