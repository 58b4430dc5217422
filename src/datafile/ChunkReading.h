// The bytes of the game data file and the services every chunk reader uses: the image being read, checked
// offsets and strings, little-endian reads, counted tables, the pass's load error, chunks kept for a later
// reader, and the texture creator of the texture pages. The program-level load (the header pass and the
// chunk walk) is in runner/GameData.h.
#pragma once

#include <cstdint>
#include <string>

// A chunk reader: (payload, payload length, image). Readers read only inside the payload, except through file
// offsets, which they check with the helpers below.
using ChunkReaderRoutine = bool (*)(const uint8_t* payload, uint32_t length, const uint8_t* image);

// Tag of four ASCII letters compared as a little-endian u32 ("GEN8" is 0x384E4547).
constexpr uint32_t ChunkTag(const char (&t)[5])
{
    return uint32_t(uint8_t(t[0])) | (uint32_t(uint8_t(t[1])) << 8) | (uint32_t(uint8_t(t[2])) << 16) |
           (uint32_t(uint8_t(t[3])) << 24);
}

// The image being read (set by the passes; tests set it directly).
void GameData_SetImage(const uint8_t* image, uint32_t length);
const uint8_t* GameData_Image();
uint32_t GameData_ImageSize();
// True when [offset, offset + bytes) lies inside the image.
bool GameData_RangeValid(uint32_t offset, uint64_t bytes);
// A string field: offset 0 gives null (none) and true; an offset outside the image or a text without its NUL
// inside the image gives false.
bool GameData_ReadString(uint32_t offset, const char** text);
// Little-endian reads (the caller checks the range).
inline uint32_t GameData_U32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint16_t GameData_U16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}
inline uint64_t GameData_U64(const uint8_t* p)
{
    return uint64_t(GameData_U32(p)) | (uint64_t(GameData_U32(p + 4)) << 32);
}
inline void GameData_PutU32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
// The u32 table of a chunk that starts with a count: checks that count entries of `entrySize` bytes follow
// inside the payload; false (with a load error naming the chunk) otherwise.
bool GameData_CheckCountedTable(const char* tag, uint32_t length, const uint8_t* payload, uint32_t entrySize,
                                uint32_t* count);

// The first load error of the pass (empty when none); readers record theirs here.
void GameData_SetLoadError(const char* format, ...) __attribute__((format(printf, 1, 2)));
const std::string& GameData_LastError();
void GameData_ClearLoadError();

// Creates the texture of one TXTR page and returns its index (installed by the texture module). Without it the
// pages keep their own numbers as texture indices.
using TextureCreateRoutine = int32_t (*)(const uint8_t* data, uint32_t available, uint32_t flags, uint32_t scaled);
void GameData_SetTextureCreator(TextureCreateRoutine routine);
TextureCreateRoutine GameData_TextureCreator();
