// Texture groups (the TGIN chunk: named sets of texture pages with the sprites, fonts and tilesets on them) and
// embedded images (the EMBI chunk: named page entries the runner draws its own images from).
#pragma once

#include "render/TexturePageEntry.h"

#include <cstdint>
#include <vector>

struct TextureGroup
{
    const char* name = nullptr;
    std::vector<int32_t> textures;   // page numbers, texture indices once the pages are loaded
    std::vector<int32_t> sprites, skeletonSprites, fonts, tilesets;
};

struct EmbeddedImage
{
    const char* name = nullptr;
    TexturePageEntry* entry = nullptr;
};

// Reads the TGIN payload; false (with the load error set) when a record lies outside the file. A version above 1
// is not read: no group exists.
bool TextureGroup_LoadChunk(const uint8_t* payload, uint32_t length, const uint8_t* image, uint32_t imageSize);
// Rewrites each group's own page numbers to the texture indices the pages were loaded as.
void TextureGroup_RemapTextures(const std::vector<int32_t>& remap);
// The group of exactly that name, or null.
const TextureGroup* TextureGroup_Find(const char* name);
// The first group whose textures include the texture index, or null.
const TextureGroup* TextureGroup_FindByTexture(int32_t texture);
int32_t TextureGroup_Count();
void TextureGroup_FreeAll();

// Reads the EMBI payload; a version other than 1 is not read (no image exists). False (with the load error set)
// when a record lies outside the file.
bool EmbeddedImage_LoadChunk(const uint8_t* payload, uint32_t length, const uint8_t* image, uint32_t imageSize);
// The first image whose name equals `name` (or, with substring, contains it); null when none.
const EmbeddedImage* EmbeddedImage_Find(const char* name, bool substring);
void EmbeddedImage_FreeAll();
