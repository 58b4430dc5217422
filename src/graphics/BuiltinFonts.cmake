# The two built-in fonts: their glyph tables and images are rendered at build time with FreeType from
# DejaVu Sans Mono (fonts-dejavu-core) into a generated source of the runner.
set(TAVRINE_FONT_DIR /usr/share/fonts/truetype/dejavu)
add_executable(fontgen ${PROJECT_SOURCE_DIR}/tools/fontgen/FontGen.cpp)
target_link_libraries(fontgen PRIVATE PkgConfig::TAVRINE_FREETYPE PkgConfig::TAVRINE_PNG)
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/BuiltinFontData.cpp
  COMMAND fontgen ${TAVRINE_FONT_DIR}/DejaVuSansMono-Bold.ttf ${TAVRINE_FONT_DIR}/DejaVuSansMono.ttf
          ${CMAKE_CURRENT_BINARY_DIR}/BuiltinFontData.cpp
  DEPENDS fontgen
  COMMENT "Rendering the built-in fonts")
target_sources(tavrine_runtime PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/BuiltinFontData.cpp)
