// The sprite table: every sprite of the game by index, the sprites of the SPRT chunk and those scripts add,
// duplicate or delete at run time, with their names and a name lookup. Slots are never removed: a deleted
// sprite leaves an empty slot and indices stay stable.
#pragma once

#include <cstdint>

class CSprite;

// Empties the table (every sprite freed).
void Sprite_Init();
// Reads the SPRT chunk; false (with the load error set) when a record is damaged.
bool Sprite_LoadChunk(const uint8_t* payload, uint32_t length, const uint8_t* image, uint32_t imageSize,
                      bool newerTool);
// Textures and own page entries of the sprites made before graphics existed.
void Sprite_InitTextures();
CSprite* Sprite_Get(int32_t index);
bool Sprite_Exists(int32_t index);
// Frames an animation of the sprite runs through: 0 when it does not exist; for a skeleton sprite 1 without
// skeleton data, else the length in frames of its first animation; otherwise its number of frames.
int32_t Sprite_GetFrameCount(int32_t index);
// The sprite's playback speed and speed type (1: frames per game frame, 0: frames per second), which the game
// step's image animation reads; false when the index holds no sprite.
bool Sprite_Playback(int32_t index, float* speed, int32_t* speedType);
// The slot's name, "<undefined>" when the index holds no sprite.
const char* Sprite_GetName(int32_t index);
int32_t Sprite_Find(const char* name);
int32_t Sprite_GetCount();
int32_t Sprite_CountExisting();
// A new empty sprite named "__newsprite%d"; its index.
int32_t Sprite_AddEmpty();
// Takes back the slot of an add that came to nothing, when it is still the last one (its name leaves the lookup).
void Sprite_GiveBackLast(int32_t index);
// A sprite made from RGBA pixels cut into frameCount frames; its index, -1 when the pixels cannot be used.
int32_t Sprite_AddFromPixels(const uint32_t* pixels, int32_t width, int32_t height, int32_t frameCount,
                             bool removeBackground, bool smooth, int32_t xorigin, int32_t yorigin);
// A new sprite from an image file (PNG, JPEG or GIF by its first bytes); -1 when it cannot be read. A web address
// ("http://" or "https://") gives the index of a new empty sprite at once, filled when its download arrives.
int32_t Sprite_Add(const char* path, int32_t frameCount, bool removeBackground, bool smooth, int32_t xorigin,
                   int32_t yorigin, bool precise = false);
// Reloads an existing slot (an empty one in range gets a new sprite) from an image file, keeping its index and
// name; false when the file is missing or does not decode. A web address starts the download (the sprite is
// filled when it arrives) and gives false at once.
bool Sprite_Replace(int32_t index, const char* path, int32_t frameCount, bool precise, bool removeBackground,
                    bool smooth, int32_t xorigin, int32_t yorigin);
bool Sprite_Assign(int32_t destination, int32_t source);
int32_t Sprite_Duplicate(int32_t index);
bool Sprite_Delete(int32_t index);
// Has every instance that draws or collides with the sprite renew its bounding box (after the sprite changed).
void Sprite_DirtyInstanceBBoxes(int32_t index);
void Sprite_FreeAll();
