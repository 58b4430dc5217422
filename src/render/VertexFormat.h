// Script-defined vertex formats: a format is opened, elements are appended in order and
// closing it gives an id (bit 0x1000000 set) that the vertex batcher, vertex buffers and
// shader programs accept in place of a built-in stride.
#pragma once

#include "platform/gfx/GfxTypes.h"

#include <cstdint>
#include <vector>

constexpr int32_t VertexFormat_IdBit = 0x1000000;
constexpr int32_t VertexFormat_MaxElements = 32;

enum VertexElementType
{
    VET_Float1 = 1,
    VET_Float2 = 2,
    VET_Float3 = 3,
    VET_Float4 = 4,
    VET_Colour = 5,
    VET_UByte4 = 6,
};

enum VertexUsage
{
    VU_Invalid = 0,
    VU_Position = 1,
    VU_Colour = 2,
    VU_Normal = 3,
    VU_TexCoord = 4,
    VU_BlendWeight = 5,
    VU_BlendIndices = 6,
    VU_PSize = 7,
    VU_Tangent = 8,
    VU_Binormal = 9,
    VU_TessFactor = 10,
    VU_PositionT = 11,
    VU_Fog = 12,
    VU_Depth = 13,
    VU_Sample = 14,
};

// Usage masks by which the batcher picks a built-in shader pair.
constexpr int32_t VertexUsageMask_PositionColour = 6;
constexpr int32_t VertexUsageMask_Textured = 22;
constexpr int32_t VertexUsageMask_3D = 30;

int32_t VertexElementType_Size(int32_t type);
platform::gfx::Format VertexElementType_Format(int32_t type);
// Semantic name of a usage code ("INVALID" for codes outside the table).
const char* VertexUsage_Name(int32_t usage);

struct VertexElement
{
    int32_t offset;
    int32_t type;
    int32_t usage;
    int32_t bit;
};

struct VertexFormat
{
    int32_t id = 0;
    int32_t elementCount = 0;
    std::vector<VertexElement> elements;
    std::vector<platform::gfx::InputElementDesc> inputElements;
    int32_t elementMask = 0;
    int32_t stride = 0;
    int32_t usageMask = 0;

    void AddElement(int32_t type, int32_t usage, int32_t bit);
    void BuildInputElements();
    void FreeInputElements();
};

VertexFormat* VertexFormat_Find(int32_t id);

// The format under construction (null when none) and the bit its next element gets.
VertexFormat* VertexFormat_Open();
int32_t VertexFormat_NextBit();
// Opens a new format; false when one is already open.
bool VertexFormat_Begin();
// Appends an element to the open format; false when none is open or 32 elements exist.
bool VertexFormat_Append(int32_t type, int32_t usage);
// Closes the open format and returns its id; -1 when none is open.
int32_t VertexFormat_End();
// Submits the batch, then removes the format with that id (unknown ids are ignored).
void VertexFormat_Delete(uint32_t id);
// Game end: every format freed, the open one dropped. The id counter keeps running.
void VertexFormat_FreeAll();
