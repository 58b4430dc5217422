// Writer of the ROOM chunk: one entry per room with its background, view, instance and tile lists, and the
// layer and sequence lists of newer formats (written by a callback, so the layer writer plugs in).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "datapack/FormWriter.h"

namespace datapack {

struct RoomBackground
{
    bool visible = false;
    bool foreground = false;
    int32_t index = -1;
    int32_t x = 0;
    int32_t y = 0;
    bool tileHorizontally = true;
    bool tileVertically = true;
    int32_t hspeed = 0;
    int32_t vspeed = 0;
    bool stretch = false;
};

struct RoomView
{
    bool visible = false;
    int32_t viewX = 0, viewY = 0, viewWidth = 640, viewHeight = 480;
    int32_t portX = 0, portY = 0, portWidth = 640, portHeight = 480;
    int32_t borderX = 32, borderY = 32;
    int32_t speedX = -1, speedY = -1;
    int32_t followedObject = -1;
};

struct RoomInstance
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t objectIndex = 0;
    int32_t id = 100001;
    int32_t creationCode = -1; // code index, -1 for none
    float xscale = 1.0f;
    float yscale = 1.0f;
    float imageSpeed = 1.0f;
    int32_t imageFrame = 0;
    uint32_t colour = 0xFFFFFFFFu; // blend in the low 24 bits, alpha in the top byte
    float rotation = 0.0f;
    int32_t preCreateCode = -1;
};

struct RoomTile
{
    int32_t x = 0, y = 0;
    int32_t backgroundIndex = 0;
    int32_t sourceLeft = 0, sourceTop = 0;
    int32_t width = 16, height = 16;
    int32_t depth = 0;
    int32_t id = 10000001;
    float xscale = 1.0f, yscale = 1.0f;
    uint32_t colour = 0xFFFFFFFFu;
};

struct Room
{
    bool present = true; // false leaves a hole (offset 0) at this index
    std::string name = "room";
    std::string caption; // empty: none (0)
    int32_t width = 640;
    int32_t height = 480;
    int32_t speed = 30;
    bool persistent = false;
    uint32_t colour = 0;
    bool showColour = true;
    int32_t creationCode = -1;
    uint16_t flags = 0; // bit 0 views enabled, bit 1 clear view background, bit 2 keep the display buffer
    int16_t format = 1; // 2 and up: layer list; 3 and up: sequence list
    std::vector<RoomBackground> backgrounds; // the file usually holds eight of each
    std::vector<RoomView> views;
    std::vector<RoomInstance> instances;
    std::vector<RoomTile> tiles;
    bool physicsWorld = false;
    float gravityX = 0.0f;
    float gravityY = 10.0f;
    float pixelsToMetres = 0.1f;
    // Writes the layer list (format 2 and up) at the current position of the chunk; null writes an empty list.
    std::function<void(ChunkWriter&)> layers;
    // Writes the legacy sequence list (format 3 and up); null writes an empty list.
    std::function<void(ChunkWriter&)> sequences;
};

// Size of a ROOM entry in the file and the offsets of its list fields (for tests that damage a file).
constexpr uint32_t ROOM_ENTRY_SIZE = 96;
constexpr uint32_t ROOM_ENTRY_BACKGROUNDS = 40;
constexpr uint32_t ROOM_ENTRY_VIEWS = 44;
constexpr uint32_t ROOM_ENTRY_INSTANCES = 48;
constexpr uint32_t ROOM_ENTRY_TILES = 52;
constexpr uint32_t ROOM_ENTRY_LAYERS = 88;

void WriteROOM(FormWriter& form, const std::vector<Room>& rooms);

} // namespace datapack
