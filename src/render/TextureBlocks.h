// The runner's own image blocks (particle shapes, the debug overlay image, the start-up
// splash), kept as one table: a count, then (size, offset) per block, the blocks from offset
// 0x100. Textures are made from them on demand by block number.
#pragma once

#include <cstddef>
#include <cstdint>

struct GRTexture;

constexpr int32_t TextureBlock_Count = 18;
constexpr uint32_t TextureBlock_FirstOffset = 0x100;

// Keeps the table and the sum of its block sizes.
void TextureBlock_SetTable(const uint8_t* table);
// Makes the runner's own table (TextureBlock_BuiltinTable) the one in use: drawn at the first block asked for, or
// ahead on a thread of its own once TextureBlock_DrawAhead is called, the first block then waiting for that thread
// (start-up). The thread is waited for at exit.
void TextureBlock_UseBuiltinTable();
// Starts drawing the built-in table on its thread when it is the one in use and not drawn or being drawn yet.
void TextureBlock_DrawAhead();
// A texture from block n (downscaling not allowed); for any other n an empty texture.
GRTexture* TextureBlock_Load(int32_t n);
// Whether the pointer lies inside the table's blocks (false while the built-in table is still being drawn: no
// block of it was handed out yet).
bool TextureBlock_Contains(const void* pointer);
// Pointer to block n and its size (null and 0 out of range or without a table).
const uint8_t* TextureBlock_Get(int32_t n, int32_t* size);

// The runner's own table, drawn by the runner itself on first use: block 0 a white square,
// 1 to 14 the particle shapes, 15 the debug overlay image ("RAW " 64 x 64 and 256 x 128),
// 16 a soft glow and 17 the splash image (PNG 64 x 64 and 1920 x 1080).
const uint8_t* TextureBlock_BuiltinTable();
