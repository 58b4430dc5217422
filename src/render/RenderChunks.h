// Game data chunk readers of the shaders and filter effects: the shader table, and the descriptions of the
// effect types (the effect registry).
#pragma once

#include <cstdint>

// "SHDR"
bool Shader_Load(const uint8_t* payload, uint32_t length, const uint8_t* image);
// "FEDS"
bool FilterEffect_Load(const uint8_t* payload, uint32_t length, const uint8_t* image);
