// Textured quads from whole texture-table textures: a texture placed untransformed, scaled and
// rotated about an origin, cut to a part, given four corner colours, or put onto four free
// points. Each primitive reserves its vertices in the vertex batch once and writes them there
// (two triangles of a triangle list per quad, at the current draw depth). Angles are radians.
//
// Each returns true when it wrote its vertices (or had nothing to write) and false when the
// texture index is outside the texture table or not loaded.
#pragma once

#include <cstdint>

struct GRTexture;

// Whole texture at (x, y) with the four corner colours TL, TR, BR, BL (the drawing built-ins pass their
// white at the current draw alpha, Graphics_GetQuadColours).
bool Texture_Draw(int32_t index, float x, float y, const uint32_t colours[4]);
// Scaled and rotated about (x, y), with the origin at (xorigin, yorigin) of the texture.
bool Texture_DrawExt(int32_t index, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                     float angle, uint32_t colour, float alpha);
// The part (left, top, width, height) in texture pixels.
bool Texture_DrawPart(int32_t index, float left, float top, float width, float height, float x, float y,
                      float xscale, float yscale, float angle, uint32_t colour, float alpha);
// As Texture_DrawPart with four corner colours TL, TR, BR, BL.
bool Texture_DrawGeneral(int32_t index, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                         float alpha);
// Tiles of the texture (scaled, about the origin) across the region (left, top, width, height):
// horizontally and/or vertically repeated, else one tile; each tile one 4-vertex triangle fan.
// False also when a tile would be less than one pixel wide or high.
bool Texture_DrawTiled(int32_t index, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                       bool horizontal, bool vertical, float regionLeft, float regionTop, float regionWidth,
                       float regionHeight, uint32_t colour, float alpha);
// A platform texture onto points 1-4 (TL, TR, BR, BL) with UVs (uL, vT) at TL and (uR, vB) at
// BR and the four colour words as given.
void Texture_DrawQuad(GRTexture* texture, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                      float y4, float uL, float vT, float uR, float vB, uint32_t c1, uint32_t c2, uint32_t c3,
                      uint32_t c4);
