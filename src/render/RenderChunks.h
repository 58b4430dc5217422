// Game data chunk readers of the shaders and filter effects. The shader reader builds the shader table; until the
// filter effects are read here, their reader keeps its chunk (GameData_KeptChunk) and accepts it.
#pragma once

#include <cstdint>

// "SHDR"
bool Shader_Load(const uint8_t* payload, uint32_t length, const uint8_t* image);
// "FEDS"
bool FilterEffect_Load(const uint8_t* payload, uint32_t length, const uint8_t* image);
