// The vector data of vector sprites (kind 1): triangulated shapes, bitmaps and a timeline of frames whose display
// lists place the shapes with transforms, colour transforms and clipping layers, optionally with run-length coded
// collision masks. Coordinates are in twentieths of a pixel.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace datapack {

struct VectorFillRec
{
    int32_t type = 1;                // 1 solid, 2 gradient, 3 bitmap
    uint32_t colour = 0xFFFFFFFFu;   // solid: red in the low byte
    int32_t gradientKind = 0;        // 0 linear, 1 radial
    int32_t entry = -1;              // gradient page entry index (version 8 and later)
    float m[6] = {1, 0, 0, 0, 1, 0}; // a, c, tx, b, d, ty
    std::vector<std::pair<int32_t, uint32_t>> stops; // ratio 0..255, colour
    int32_t bitmapKind = 1;          // 0 and 2 repeat, 1 and 3 clamp
    int32_t bitmapId = 0;
};

struct VectorMeshRec
{
    int32_t fill = -1, line = -1;
    std::vector<float> fillVertices; // x, y pairs
    std::vector<int32_t> fillTriangles;
    std::vector<float> lineVertices;
    std::vector<int32_t> lineTriangles;
    std::vector<int32_t> fillFringeEdges; // index pairs
    std::vector<float> fillFringe;        // one x, y per fill vertex
    std::vector<int32_t> lineFringeEdges;
    std::vector<float> lineFringe;
};

struct VectorSubShapeRec
{
    std::vector<VectorFillRec> fills;
    std::vector<uint32_t> lineColours;
    std::vector<VectorMeshRec> meshes;
};

struct VectorItemRec
{
    int32_t kind = 1; // 1 shape, 2 bitmap
    int32_t id = 0;
    std::vector<VectorSubShapeRec> subShapes;
    // Bitmaps: decoder type, size, and (version 8 and later) the page entry index, else the image bytes.
    int32_t decoder = 3, width = 0, height = 0, entry = 0;
    std::vector<uint8_t> image, alpha, palette;
};

struct VectorObjectRec
{
    int32_t drawn = 1, item = 0, depth = 1, clipDepth = 0;
    int32_t multiply[4] = {256, 256, 256, 256}; // blue, green, red, alpha
    int32_t add[4] = {0, 0, 0, 0};
    float m[6] = {1, 0, 0, 0, 1, 0};
};

struct VectorFrameRec
{
    std::vector<VectorObjectRec> objects;
    float bounds[4] = {0, 0, 0, 0};
};

struct VectorStreamRec
{
    int32_t version = 9;
    std::vector<uint8_t> sharedTables;
    std::vector<VectorItemRec> items;
    float bounds[4] = {0, 0, 0, 0}; // left, right, top, bottom in twentieths
    int32_t width = 0, height = 0;
    std::vector<VectorFrameRec> frames;
    std::vector<std::vector<uint8_t>> masks; // run-length coded bytes
};

std::vector<uint8_t> EncodeVectorStream(const VectorStreamRec& stream);
// Run-length codes a mask (bytes of 0 or 1): each code byte holds the value in bit 7 and the run length - 1.
std::vector<uint8_t> EncodeVectorMask(const std::vector<uint8_t>& mask);

} // namespace datapack
