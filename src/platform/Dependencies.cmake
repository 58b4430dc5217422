# Debian packages the runner links. Each area adds its own here.

# Message boxes: SDL2.
if(NOT TARGET PkgConfig::TAVRINE_SDL2)
  pkg_check_modules(TAVRINE_SDL2 REQUIRED IMPORTED_TARGET sdl2)
endif()
target_link_libraries(tavrine_runtime PUBLIC PkgConfig::TAVRINE_SDL2)
