/*
 * Packs a skeleton sprite into one byte vector: little-endian words first, then the scrambled JSON
 * and atlas texts, then the page images. The version picks between two layouts. Nothing is padded,
 * so the lengths in the header words are what separates one part from the next.
 */
#include "datapack/SkeletonSprites.h"

#include "graphics/SkeletonScramble.h"

namespace datapack {

namespace {

void PutSkeletonWord(std::vector<uint8_t>& out, int32_t v)
{
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

void PutScrambled(std::vector<uint8_t>& out, const std::string& text)
{
    // The start is kept as an index because the insert may move the buffer; scrambling from there
    // leaves the bytes already written as they were.
    const size_t at = out.size();
    out.insert(out.end(), text.begin(), text.end());
    Skeleton_ScrambleText(out.data() + at, text.size());
}

} // namespace

SkeletonPageRec SkeletonPage(const Image& image)
{
    return SkeletonPageRec{image.width, image.height, EncodePNG(image)};
}

std::vector<uint8_t> EncodeSkeletonBlock(const SkeletonSpriteRec& s)
{
    std::vector<uint8_t> out;
    PutSkeletonWord(out, s.version);
    PutSkeletonWord(out, 0);
    PutSkeletonWord(out, static_cast<int32_t>(s.json.size()));
    PutSkeletonWord(out, static_cast<int32_t>(s.atlas.size()));
    if (s.version < 2) {
        // Without pages the empty record gives zero length and size words; pages after the first
        // are not written.
        const SkeletonPageRec empty;
        const SkeletonPageRec& page = s.pages.empty() ? empty : s.pages[0];
        PutSkeletonWord(out, static_cast<int32_t>(page.bytes.size()));
        PutSkeletonWord(out, page.width);
        PutSkeletonWord(out, page.height);
        PutScrambled(out, s.json);
        PutScrambled(out, s.atlas);
        out.insert(out.end(), page.bytes.begin(), page.bytes.end());
        return out;
    }
    PutSkeletonWord(out, static_cast<int32_t>(s.pages.size()));
    PutScrambled(out, s.json);
    PutScrambled(out, s.atlas);
    for (const SkeletonPageRec& page : s.pages) {
        PutSkeletonWord(out, page.width);
        PutSkeletonWord(out, page.height);
        PutSkeletonWord(out, static_cast<int32_t>(page.bytes.size()));
        out.insert(out.end(), page.bytes.begin(), page.bytes.end());
    }
    return out;
}

} // namespace datapack
