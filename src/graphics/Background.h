// Backgrounds: images of the game data that rooms draw behind or between layers and, in newer data files, the
// tilesets that tilemap layers cut their tiles from; the table of the BGND chunk.
#pragma once

#include "graphics/Bitmap32.h"
#include "render/TexturePageEntry.h"

#include <cstdint>
#include <memory>
#include <string>

struct CBackground
{
    int32_t width = 0, height = 0;
    bool transparent = false, smooth = false, preload = false;
    TexturePageEntry* entry = nullptr; // into the game data, or the owned entry below
    // A background held as a bitmap (not one of the game data): its texture and the page entry made for it.
    std::unique_ptr<CBitmap32> bitmap;
    int32_t texture = -1;
    std::unique_ptr<TexturePageEntry> ownEntry;
    int32_t tileWidth = 0, tileHeight = 0;
    int32_t borderX = 0, borderY = 0;
    int32_t columns = 0;
    int32_t framesPerTile = 0;
    int32_t tileCount = 0;
    int64_t frameValue = 0;
    const int32_t* tileIds = nullptr; // tileCount x framesPerTile page tile numbers, in the game data
    std::string name;

    CBackground() = default;
    ~CBackground() { Free(); }
    CBackground(const CBackground&) = delete;
    CBackground& operator=(const CBackground&) = delete;

    // Frees the texture, the bitmap and an owned page entry.
    void Free();
    // Frees the texture made from the bitmap.
    void FreeTexture();
    // A texture from the bitmap (none without one), preloaded when the background is; a previous one is freed.
    void CreateTextureFromBitmap();
    // Keeps a page entry into the game data; otherwise an owned entry covering the whole bitmap with its texture.
    void BuildOwnTexturePageEntry();

    // Angles in degrees.
    bool DrawGeneral(float left, float top, float width, float height, float x, float y, float xscale, float yscale,
                     float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) const;
    bool DrawPart(float left, float top, float width, float height, float x, float y, float xscale, float yscale,
                  uint32_t colour, float alpha) const;
    bool DrawTiled(float x, float y, float xscale, float yscale, bool horizontal, bool vertical, float left, float top,
                   float width, float height, uint32_t colour, float alpha) const;
};

// Reads the BGND chunk; false (with the load error set) when an entry is damaged.
bool Background_LoadChunk(const uint8_t* payload, uint32_t length, const uint8_t* image, uint32_t imageSize,
                          bool newerTool);
CBackground* Background_Get(int32_t index);
bool Background_Exists(int32_t index);
int32_t Background_Count(); // the table's length, empty slots included
int32_t Background_Number(); // the same
// The first held background of exactly that name, -1 when none.
int32_t Background_Find(const char* name);
// The name, "<undefined>" when the index holds no background.
const char* Background_GetName(int32_t index);
void Background_FreeAll();
// The textures and page entries of the backgrounds held as bitmaps, once graphics exist.
void Background_InitTextures();
// Frees the record and what it holds.
void CBackground_Delete(CBackground* background);
