// The sprite, font, texture, text and surface-drawing built-ins of the Graphic group, and the sprite and font
// asset built-ins of the Resource group.
#pragma once

#include "script/BuiltinTable.h"

#include <cstddef>
#include <cstdint>

class CInstance;

const BuiltinTableEntry* Graphics_AssetBuiltinTable(size_t* count);
void InitGraphicsAssetFunctions();
void InitSpriteFontResourceFunctions();
// The tileset texture and name built-ins, registered between the two halves of the layer family.
void InitTilesetTextureFunctions();
// Back ends that compiled scripts call directly.
void Graphics_DrawSpriteExt(CInstance* self, int32_t sprite, int32_t subImage, float x, float y, float xscale,
                            float yscale, float angle, uint32_t colour, float alpha);
void Graphics_DrawSetFont(int32_t font);
void Graphics_DrawSetHAlign(int32_t align);
void Graphics_DrawSetVAlign(int32_t align);
