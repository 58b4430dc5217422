// Game data chunk readers of the sprites, backgrounds, fonts, embedded images and texture groups.
#pragma once

#include <cstdint>

// "SPRT"
bool Sprite_Load(const uint8_t* payload, uint32_t length, const uint8_t* image);
// "BGND"
bool Background_Load(const uint8_t* payload, uint32_t length, const uint8_t* image);
// "FONT"
bool Font_Load(const uint8_t* payload, uint32_t length, const uint8_t* image);
// "EMBI"
bool EmbeddedImage_Load(const uint8_t* payload, uint32_t length, const uint8_t* image);
// "TGIN"
bool TextureGroup_Load(const uint8_t* payload, uint32_t length, const uint8_t* image);
