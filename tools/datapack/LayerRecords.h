// Writer of the layer records of a room entry: the layer list and, before it, the records it points to
// (background, instance, asset, tilemap and effect layers with their tile, sprite and sequence records).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datapack/FormWriter.h"

namespace datapack {

struct LayerTileRec
{
    int32_t x = 0, y = 0, backgroundIndex = -1, sourceLeft = 0, sourceTop = 0, sourceWidth = 0, sourceHeight = 0;
    int32_t depth = 0, tileId = 0;
    float xscale = 1.0f, yscale = 1.0f;
    uint32_t colour = 0xFFFFFFFF;
};

struct LayerSpriteRec
{
    std::string name;
    int32_t spriteIndex = -1;
    int32_t x = 0, y = 0;
    float xscale = 1.0f, yscale = 1.0f;
    uint32_t colour = 0xFFFFFFFF;
    float animationSpeed = 1.0f;
    int32_t speedType = 0;
    float imageIndex = 0.0f;
    float angle = 0.0f;
};

struct LayerSequenceRec
{
    std::string name;
    int32_t sequenceIndex = -1;
    int32_t x = 0, y = 0;
    float xscale = 1.0f, yscale = 1.0f;
    uint32_t colour = 0xFFFFFFFF;
    float speedScale = 1.0f;
    uint32_t kept = 0;
    float headPosition = 0.0f;
    float angle = 0.0f;
};

// One parameter entry of an effect layer: value type 0 number, 1 colour, 2 text. An empty value writes 0.
struct LayerEffectEntry
{
    int32_t valueType = 0;
    std::string name;
    std::string value;
};

struct LayerRec
{
    std::string name; // empty: no name (offset 0)
    int32_t id = 0;
    int32_t kind = 2; // 1 background, 2 instances, 3 assets, 4 tilemap, 6 effect
    int32_t depth = 0;
    float x = 0.0f, y = 0.0f, hspeed = 0.0f, vspeed = 0.0f;
    int32_t visible = 1;

    // kind 1
    int32_t bgVisible = 1, bgForeground = 0, bgSprite = -1, bgHtiled = 0, bgVtiled = 0, bgStretch = 0;
    uint32_t bgColour = 0xFFFFFFFF;
    float bgImageIndex = 0.0f, bgSpeed = 0.0f;
    int32_t bgSpeedType = 0;
    // kind 2
    std::vector<int32_t> instances;
    // kind 3 (each list is written only when not empty, else its offset is 0)
    std::vector<LayerTileRec> tiles;
    std::vector<LayerSpriteRec> sprites;
    std::vector<LayerSequenceRec> sequences;
    // kind 4
    int32_t tileset = -1, width = 0, height = 0;
    std::vector<uint32_t> cells; // width x height words
    // kind 6
    std::string effectType;
    std::vector<LayerEffectEntry> effectParams;
};

// Where the writer put things (payload positions in the chunk), for tests that damage them afterwards.
struct LayerListLabels
{
    Label list;
    std::vector<Label> layers;
};

// Writes the layer list at the current position of the chunk and then every record it points to; the list's
// label (the current position) is what a room entry's layer field points to, so the writer plugs into
// datapack::Room::layers.
LayerListLabels WriteLayerList(ChunkWriter& chunk, const std::vector<LayerRec>& layers);

} // namespace datapack
