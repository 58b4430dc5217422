// The draw colour and alpha that all script drawing uses, and the vector primitives of the
// drawing built-ins turned into vertices for the vertex batcher: points, lines, wide lines,
// rectangles, rounded rectangles, ellipses and circles, triangles, arrows, buttons, health
// bars and user primitives built vertex by vertex (clearing the render targets is render/RenderClear.h).
#pragma once

#include "render/TexturePageEntry.h"
#include "render/VertexBuilder.h"

#include <cstdint>

struct TexturePageEntry;

constexpr int32_t PrimitiveStore_Capacity = 1001;

struct PrimitiveStore
{
    int32_t kind;
    int32_t count;
    int32_t textureId;
    const TexturePageEntry* entry;
    float textureWidth, textureHeight;
    TexturedVertex vertices[PrimitiveStore_Capacity];
};

struct DrawState
{
    uint32_t colourWord = 0xFF000000u;
    uint32_t alphaByte = 255;
    int32_t circlePrecision = 24;
    float cosTable[68] = {};
    float sinTable[68] = {};
    float offsetX = 1.0f, offsetY = 1.0f;
    bool cornerId = false;
    float whiteAlpha = 1.0f;
    uint32_t whitePlain[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    uint32_t whiteCorner[4] = {0xFFFEFFFEu, 0xFFFEFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu};
    uint32_t other[4] = {};
    PrimitiveStore store{};
};

DrawState& Graphics_State();
// Back to the start-up values (colour, alpha, precision 24 with its tables, flags).
void Graphics_ResetDrawState();

void Graphics_SetColour(uint32_t colour);
void Graphics_SetAlpha(float alpha);
uint32_t Graphics_GetColour();
float Graphics_GetAlpha();
void Graphics_SetCirclePrecision(int32_t n);
int32_t Graphics_GetCirclePrecision();
void Graphics_InitCircleTable();
void Graphics_SetCornerId(bool on);
// Four corner colours for a textured quad; owned here and overwritten by the next call.
const uint32_t* Graphics_GetQuadColours(uint32_t colour, float alpha);

void Graphics_DrawPoint(float x, float y);
void Graphics_DrawPointColour(float x, float y, uint32_t colour);
void Graphics_DrawLine(float x1, float y1, float x2, float y2);
void Graphics_DrawLineColour(float x1, float y1, float x2, float y2, uint32_t colour1, uint32_t colour2);
void Graphics_DrawLineWidth(float x1, float y1, float x2, float y2, float width);
void Graphics_DrawLineWidthColour(float x1, float y1, float x2, float y2, float width, uint32_t colour1,
                                  uint32_t colour2);
void Graphics_DrawRectangle(float x1, float y1, float x2, float y2, bool outline);
void Graphics_DrawRectangleColour(float x1, float y1, float x2, float y2, uint32_t colour1, uint32_t colour2,
                                  uint32_t colour3, uint32_t colour4, bool outline);
void Graphics_DrawRoundRect(float x1, float y1, float x2, float y2, float radiusX, float radiusY, bool outline);
void Graphics_DrawRoundRectColour(float x1, float y1, float x2, float y2, float radiusX, float radiusY,
                                  uint32_t centreColour, uint32_t edgeColour, bool outline);
void Graphics_DrawRoundRectCore(float x1, float y1, float x2, float y2, float radiusX, float radiusY,
                                uint32_t centreWord, uint32_t edgeWord, bool outline);
void Graphics_DrawEllipse(float x1, float y1, float x2, float y2, bool outline);
void Graphics_DrawEllipseColour(float x1, float y1, float x2, float y2, uint32_t centreColour, uint32_t edgeColour,
                                bool outline);
void Graphics_DrawCircle(float x, float y, float radius, bool outline);
void Graphics_DrawCircleColour(float x, float y, float radius, uint32_t centreColour, uint32_t edgeColour,
                               bool outline);
void Graphics_DrawEllipseCore(float x1, float y1, float x2, float y2, uint32_t centreWord, uint32_t edgeWord,
                              bool outline);
void Graphics_DrawTriangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline);
void Graphics_DrawTriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t colour1,
                                 uint32_t colour2, uint32_t colour3, bool outline);
void Graphics_DrawArrow(float x1, float y1, float x2, float y2, float size);
void Graphics_DrawButton(float x1, float y1, float x2, float y2, bool up);
void Graphics_DrawHealthbar(float x1, float y1, float x2, float y2, float amount, uint32_t backColour,
                            uint32_t lowColour, uint32_t middleColour, uint32_t highColour, int32_t direction,
                            bool showBack, bool showBorder);

// Raises "Illegal texture supplied." for a value that is neither -1, a valid texture index
// nor a registered page entry.
void Graphics_PrimitiveBegin(int32_t kind, TextureHandle texture);
void Graphics_PrimitiveVertex(float x, float y);
void Graphics_PrimitiveVertexColour(float x, float y, uint32_t colour, float alpha);
void Graphics_PrimitiveVertexTexture(float x, float y, float u, float v);
void Graphics_PrimitiveVertexTextureColour(float x, float y, float u, float v, uint32_t colour, float alpha);
void Graphics_PrimitiveEnd();
