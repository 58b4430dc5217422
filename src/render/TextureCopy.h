// Copying a region of one texture into the render target being drawn: the back end of the
// surface copy built-ins.
#pragma once

#include <cstdint>

struct GRTexture;

// Draws (sx, sy, sw, sh) of source at (x, y) of target, which must be the current colour
// target: one white textured quad under a 2D view of the target's size. The view, projection
// and world matrices and the viewport are restored afterwards.
void GR_Texture_CopyRegionFrom(GRTexture* target, int32_t x, int32_t y, GRTexture* source, int32_t sx, int32_t sy,
                               int32_t sw, int32_t sh);
