// What room drawing needs of the areas that own sprites, legacy backgrounds, tilesets and particle systems. Each
// owning area installs its routines at start-up; a routine left null means the thing does not exist, and room
// drawing then skips it silently (a missing sprite, background, tileset or particle system is not an error).
#pragma once

#include <cstdint>

class CInstance;
class CRoomLayer;
struct CLayerSequenceElement;
struct GRTexture;

// The facts of a tileset image that tilemap drawing reads.
struct TilesetDrawInfo
{
    int32_t tileWidth = 0;
    int32_t tileHeight = 0;
    int32_t borderX = 0;
    int32_t borderY = 0;
    int32_t columns = 1;
    int32_t framesPerTile = 1;
    // Frame table: the tile drawn for (tile index x frames per tile + frame); entries hold tile frames.
    const int32_t* animation = nullptr;
    int32_t animationLength = 0;
    // Texture of the image. When `trimmed` is false, texture coordinates are u0 + pixel x uPerPixel (likewise v);
    // a trimmed page entry is drawn tile by tile through drawTilePart.
    GRTexture* texture = nullptr;
    float u0 = 0.0f;
    float v0 = 0.0f;
    float uPerPixel = 0.0f;
    float vPerPixel = 0.0f;
    bool trimmed = false;
};

struct RoomDrawServices
{
    // ---- sprites
    bool (*spriteExists)(int32_t sprite) = nullptr;
    // Draws an instance with its sprite: untransformed when simple, else with scales, angle, blend and alpha.
    void (*drawInstance)(CInstance* instance, bool simple) = nullptr;
    void (*drawSprite)(int32_t sprite, int32_t frame, float x, float y, float xscale, float yscale, float angle,
                       uint32_t blend, float alpha) = nullptr;
    void (*drawSpritePart)(int32_t sprite, int32_t frame, int32_t left, int32_t top, int32_t width, int32_t height,
                           float x, float y, float xscale, float yscale, uint32_t blend, float alpha) = nullptr;
    // Tiled over the area with the sprite's origin taken as (0, 0) for this draw.
    void (*drawSpriteTiled)(int32_t sprite, int32_t frame, float x, float y, float xscale, float yscale, bool htiled,
                            bool vtiled, float areaX, float areaY, float areaWidth, float areaHeight, uint32_t blend,
                            float alpha) = nullptr;
    bool (*spriteSize)(int32_t sprite, int32_t* width, int32_t* height) = nullptr;

    // ---- legacy backgrounds
    bool (*backgroundExists)(int32_t background) = nullptr;
    void (*drawBackgroundTiled)(int32_t background, float x, float y, bool htiled, bool vtiled, float areaX,
                                float areaY, float areaWidth, float areaHeight, float xscale, float yscale,
                                uint32_t blend, float alpha) = nullptr;
    void (*drawBackgroundPart)(int32_t background, int32_t left, int32_t top, int32_t width, int32_t height, float x,
                               float y, float xscale, float yscale, uint32_t blend, float alpha) = nullptr;

    // ---- tilesets
    bool (*tileset)(int32_t tileset, TilesetDrawInfo* out) = nullptr;
    // One tile of a trimmed tileset image (source rectangle in image pixels, already scaled to the page entry).
    void (*drawTilePart)(int32_t tileset, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, float angle) = nullptr;

    // ---- particle systems drawn automatically
    // Highest depth of such systems, -1e9 when there is none; the next depth below `depth`, -1e9 when none.
    float (*particleMaxDepth)() = nullptr;
    float (*particleMaxDepthBelow)(float depth) = nullptr;
    void (*particleDrawAtDepth)(float depth) = nullptr;
    void (*particleDrawSystem)(int32_t system) = nullptr;

    // ---- sequence elements
    void (*drawSequenceElement)(const int32_t cull[4], CRoomLayer* layer, CLayerSequenceElement* element) = nullptr;
};

void RoomDraw_SetServices(const RoomDrawServices& services);
const RoomDrawServices& RoomDraw_Services();
