// The data block of a skeleton sprite (kind 2): the header words, the scrambled skeleton JSON and atlas texts,
// and the page images. Version 2 and 3 blocks carry a page table (width, height, byte length and bytes per
// page); version 0 and 1 blocks carry one page whose length and size sit in the header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datapack/GraphicsChunks.h"

namespace datapack {

struct SkeletonPageRec
{
    int32_t width = 0, height = 0;
    std::vector<uint8_t> bytes; // an image block (PNG file bytes)
};

struct SkeletonSpriteRec
{
    int32_t version = 3;
    std::string json;
    std::string atlas;
    std::vector<SkeletonPageRec> pages;
};

// A page from an image, encoded as PNG.
SkeletonPageRec SkeletonPage(const Image& image);
std::vector<uint8_t> EncodeSkeletonBlock(const SkeletonSpriteRec& skeleton);

} // namespace datapack
