// Textured quads from texture-page entries: the image an entry describes, drawn in image pixels with the entry's
// crop and its place on the page applied. Each returns false for a null entry or when the entry's texture is not a
// loaded texture-table index, and true when it wrote its vertices or had nothing to write after clipping. A target
// width or height of 0 is stored as 1 in the entry the first time it is drawn. Angles are radians.
#pragma once

#include "render/TexturePageEntry.h"

#include <cstdint>

// Untransformed at (x, y), white with the current draw alpha.
bool TPE_Draw(TexturePageEntry* entry, float x, float y);
// Scaled and turned about (x, y), with the origin at (xorigin, yorigin) of the full image.
bool TPE_DrawExt(TexturePageEntry* entry, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                 float angle, uint32_t colour, float alpha);
// The part (left, top, width, height) of the full image with its top-left at (x, y), clipped to the stored pixels.
bool TPE_DrawPart(TexturePageEntry* entry, float left, float top, float width, float height, float x, float y,
                  float xscale, float yscale, float angle, uint32_t colour, float alpha);
// As TPE_DrawPart with four corner colours TL, TR, BR, BL.
bool TPE_DrawGeneral(TexturePageEntry* entry, float left, float top, float width, float height, float x, float y,
                     float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                     float alpha);
// The whole stored rectangle onto four points TL, TR, BR, BL.
bool TPE_DrawPos(TexturePageEntry* entry, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                 float y4, uint32_t colour, float alpha);
// Tiles across the current view (horizontally and/or vertically); drawn once under a 3D camera.
bool TPE_DrawTiled(TexturePageEntry* entry, float xorigin, float yorigin, float x, float y, float xscale,
                   float yscale, bool horizontal, bool vertical, uint32_t colour, float alpha);
