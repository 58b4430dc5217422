// Vector sprites (kind 1): shapes triangulated ahead of time with their anti-aliasing fringes, bitmaps, and a
// timeline of frames whose display lists place shapes with transforms, colour transforms and clipping layers.
// The data come from a sprite record's vector block or from a vector sprite file; coordinates are in twentieths
// of a pixel, bounds are kept in pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

struct GRTexture;
struct TexturePageEntry;

constexpr float kVectorTwip = 0.05f;
// Points of one mesh that a draw transforms at most (the fixed tables of the drawing).
constexpr int32_t kVectorMaxMeshPoints = 65536;

enum VectorFillType : int32_t
{
    VECTOR_FILL_SOLID = 1,
    VECTOR_FILL_GRADIENT = 2,
    VECTOR_FILL_BITMAP = 3,
};

struct VectorFillStyle
{
    int32_t type = 0;
    uint32_t colour = 0;      // solid: red in the low byte, alpha in the high byte
    int32_t gradientKind = 0; // 0 linear, 1 radial
    int32_t entryIndex = -1;  // gradients and bitmaps of version 8 and later: the sprite's page entry
    float m[6] = {1, 0, 0, 0, 1, 0};
    std::vector<std::pair<int32_t, uint32_t>> stops; // ratio 0..255, colour
    int32_t rampTexture = -1;                        // generated gradient ramp
    int32_t bitmapKind = 0;                          // 0 and 2 repeat, 1 and 3 clamp
    int32_t bitmapId = -1;
    int32_t bitmapItem = -1; // the bitmap item of that id, found among the items before the shape

    // The ramp colour at a position 0..255 (0 without stops).
    uint32_t RampColour(int32_t position) const;
};

struct VectorMesh
{
    int32_t fillStyle = -1;
    int32_t lineColour = -1;
    std::vector<float> fillVertices; // x, y pairs
    std::vector<uint16_t> fillTriangles;
    std::vector<float> lineVertices;
    std::vector<uint16_t> lineTriangles;
    std::vector<uint16_t> fillFringeEdges; // index pairs
    std::vector<float> fillFringe;         // x, y per fill vertex
    std::vector<uint16_t> lineFringeEdges;
    std::vector<float> lineFringe;
};

struct VectorSubShape
{
    std::vector<VectorFillStyle> fills;
    std::vector<uint32_t> lineColours;
    std::vector<VectorMesh> meshes;
};

enum VectorItemKind : int32_t
{
    VECTOR_ITEM_SHAPE = 1,
    VECTOR_ITEM_BITMAP = 2,
};

struct VectorItem
{
    int32_t kind = 0;
    int32_t id = 0;
    std::vector<VectorSubShape> subShapes; // shapes
    int32_t decoder = 0, width = 0, height = 0; // bitmaps
    int32_t entryIndex = -1;                    // version 8 and later: the sprite's page entry
    int32_t texture = -1;                       // decoded older bitmaps
};

struct VectorPlacedObject
{
    bool drawn = false;
    int32_t item = 0;
    int32_t depth = 0;
    int32_t clipDepth = 0;
    int32_t multiply[4] = {256, 256, 256, 256}; // red, green, blue, alpha
    int32_t add[4] = {0, 0, 0, 0};
    int32_t fringeAdd[4] = {0, 0, 0, 0}; // the additions of the fringes' outer edge (alpha term 0)
    float m[6] = {1, 0, 0, 0, 1, 0};
};

struct VectorFrame
{
    float left = 0, right = 0, top = 0, bottom = 0;
    std::vector<VectorPlacedObject> objects;
};

struct VectorSpriteData
{
    int32_t version = 4;
    std::vector<VectorItem> items;
    int32_t frameCount = 0;
    float left = 0, right = 0, top = 0, bottom = 0; // the timeline's bounds in pixels
    int32_t width = 0, height = 0;
    std::vector<VectorFrame> frames;
    std::vector<std::vector<uint8_t>> masks; // decoded, width x height bytes of 0 or 1
    std::vector<TexturePageEntry*> entries;  // the page entries of a sprite record's vector block

    ~VectorSpriteData(); // frees the generated and decoded textures
};

// Reads a vector stream of `size` bytes; false (with the reason) when it runs past its end or a count is
// impossible. Textures are made for gradient ramps and older bitmaps.
bool VectorData_Parse(const uint8_t* data, size_t size, VectorSpriteData* out, const char** reason);
// The run-length decoding of one mask: each byte c gives (c & 127) + 1 bytes of c >> 7; false when it does not
// fill exactly `size` bytes (the rest stays 0).
bool VectorMask_Decode(const uint8_t* coded, size_t length, uint8_t* mask, size_t size);
