// Clearing the bound render targets.
#pragma once

#include <cstdint>

enum GRClearFlag : uint32_t
{
    GRClear_Colour = 0x1,
    GRClear_DepthStencil = 0x2,
};

// colour: the colour word (red in bits 0-7, alpha in 24-31); depth: the depth of the quad
// drawn when the viewport does not cover the whole target.
void GR_D3D_Clear(uint32_t colour, float depth, uint32_t ignored, uint32_t flags);

// Clears the colour and depth-stencil targets to a colour word (pending vertices are drawn first), or to a
// colour with its alpha as a fraction.
void Graphics_Clear(uint32_t colourWord);
void Graphics_ClearAlpha(uint32_t colour, float alpha);
