// Writers of the image chunks: RGBA images and PNG files, images packed onto texture pages, TPAG records with their
// real rectangles, SPRT (sprites), BGND (backgrounds) and FONT (fonts). Records that refer to page entries name
// them by their position in the list WriteTPAGRecords returns labels for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "datapack/FormWriter.h"
#include "datapack/SequenceChunks.h"
#include "datapack/VectorSprites.h"

namespace datapack {

// Pixels as 32-bit words with red in the low byte and alpha in the high byte, rows top first.
struct Image
{
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;

    Image() = default;
    Image(int32_t w, int32_t h, uint32_t fill = 0) : width(w), height(h), pixels(size_t(w) * size_t(h), fill) {}
    uint32_t& At(int32_t x, int32_t y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    uint32_t At(int32_t x, int32_t y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// PNG file bytes of an image (RGBA, 8 bits a channel); empty on failure.
std::vector<uint8_t> EncodePNG(const Image& image);
// Any PNG file decoded to RGBA; nullopt when it is no readable PNG.
std::optional<Image> DecodePNG(const std::vector<uint8_t>& file);

// One 22-byte page entry: where an image lies on a page and how it sits in its full image.
struct PageEntryRecord
{
    int16_t sourceX = 0, sourceY = 0, sourceWidth = 0, sourceHeight = 0;
    int16_t targetX = 0, targetY = 0, targetWidth = 0, targetHeight = 0;
    int16_t fullWidth = 0, fullHeight = 0;
    int16_t page = 0;
};

// Images packed onto one page in rows, each image's record pointing at that page.
struct PackedPage
{
    Image page;
    std::vector<PageEntryRecord> entries;
};
// With `trim`, fully transparent border rows and columns are left off the page and recorded as the crop.
// The page is pageWidth wide and as high as the rows need (at least 1). Images separated by one empty pixel.
PackedPage PackImages(const std::vector<Image>& images, int32_t pageWidth, int16_t pageNumber, bool trim = false);

// TPAG with the records' own rectangles; returns a label per record, for the chunks that point at them.
std::vector<Label> WriteTPAGRecords(FormWriter& form, const std::vector<PageEntryRecord>& records);

// One sprite record. `frames` are positions in the TPAG label list (-1 for no entry).
struct SpriteRecord
{
    std::string name = "spr";
    int32_t width = 1, height = 1;
    int32_t bboxLeft = 0, bboxRight = 0, bboxBottom = 0, bboxTop = 0;
    int32_t transparent = 1, smooth = 0, preload = 1;
    int32_t bboxMode = 0;
    int32_t collisionKind = 0; // 0 rectangle, 1 precise, 2 rotated rectangle
    int32_t originX = 0, originY = 0;
    // Versioned layout (word 56 = -1) with version and kind; else the old layout with the frame count at 56.
    bool versioned = true;
    int32_t version = 1;
    int32_t kind = 0;
    float playbackSpeed = 30.0f;
    int32_t playbackSpeedType = 0;
    // Written for kind 0 only.
    std::vector<int32_t> frames;
    std::vector<std::vector<uint8_t>> masks; // packed masks, height rows of (width + 7) / 8 bytes
    // Version 2 and later: the sprite's own sequence, written after the kind data behind one word
    // (`sequenceWord`); nullopt writes offset 0.
    std::optional<SeqRecord> sequence;
    uint32_t sequenceWord = 1;
    // Version 3 and later: left, top, right, bottom, enabled and five tile modes; nullopt writes offset 0.
    std::optional<std::vector<int32_t>> nineSlice;
    // Kind 1 with a vector stream: the block's format version, its page entries (positions in the TPAG label
    // list, written for version 8 and later) and the stream.
    std::optional<VectorStreamRec> vector;
    int32_t vectorVersion = 9;
    std::vector<int32_t> vectorEntries;
    // Other kinds (and kind 1 without a stream): the bytes of the kind block as they are.
    std::vector<uint8_t> kindBlock;
};
// `newerTool`: files of a major tool version above 1 (speed words, sequence and nine-slice offsets, frame counts
// of versioned records). An empty optional leaves the slot's offset 0.
void WriteSPRT(FormWriter& form, const std::vector<std::optional<SpriteRecord>>& sprites,
               const std::vector<Label>& entries, bool newerTool);

// The packed collision mask of an image: a bit per pixel whose alpha is above zero.
std::vector<uint8_t> PackMask(const Image& image);

struct BackgroundRecord
{
    std::string name = "bg";
    int32_t transparent = 0, smooth = 0, preload = 0;
    int32_t entry = -1; // position in the TPAG label list
    // Newer layout: the tile fields (tile width and height, borders, columns, frames per tile, tile count,
    // frame time, then the tile ids) after the entry offset.
    bool withTiles = true;
    int32_t tileWidth = 16, tileHeight = 16, borderX = 0, borderY = 0, columns = 1, framesPerTile = 1;
    int64_t frameTime = 0;
    std::vector<int32_t> tiles;
};
void WriteBGND(FormWriter& form, const std::vector<std::optional<BackgroundRecord>>& backgrounds,
               const std::vector<Label>& entries);

struct FontGlyphRecord
{
    uint16_t character = 0;
    int16_t x = 0, y = 0, w = 0, h = 0, shift = 0, offset = 0;
    std::vector<std::pair<int16_t, int16_t>> kerning; // preceding character, amount (sorted)
};
struct FontRecord
{
    std::string assetName = "fnt";
    std::string fontName = "Font"; // empty: offset 0
    float size = 12.0f;            // older files: written as a whole number
    uint32_t bold = 0, italic = 0;
    uint32_t rangeWord = 32; // first character, charset << 16, (antialias + 1) << 24
    int32_t last = 127;
    int32_t entry = -1; // position in the TPAG label list, -1 for none
    float xscale = 1.0f, yscale = 1.0f;
    int32_t ascenderOffset = 0;
    std::vector<FontGlyphRecord> glyphs; // sorted by character
};
// `version17`: records of files of bytecode version 17 and later (float size, ascender offset).
void WriteFONT(FormWriter& form, const std::vector<std::optional<FontRecord>>& fonts,
               const std::vector<Label>& entries, bool version17);

struct TextureGroupRecord
{
    std::string name = "Default";
    std::vector<int32_t> pages, sprites, skeletonSprites, fonts, tilesets;
};
// `version` above 1 writes a chunk the runner does not read.
void WriteTGIN(FormWriter& form, const std::vector<TextureGroupRecord>& groups, int32_t version = 1);

struct EmbeddedImageRecord
{
    std::string name;
    int32_t entry = -1; // position in the TPAG label list, -1 for none
};
void WriteEMBI(FormWriter& form, const std::vector<EmbeddedImageRecord>& images, const std::vector<Label>& entries,
               int32_t version = 1);

} // namespace datapack
