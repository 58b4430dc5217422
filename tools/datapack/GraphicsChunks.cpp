/*
 * Converts pixels to and from PNG, packs images onto a texture page and writes the records that
 * refer to them. Entries from PackImages go to WriteTPAGRecords, whose labels then go to the
 * sprite, background, font and embedded-image writers; records name an image by its position in
 * that list, so the order must stay the same throughout. Variable-length records are reached
 * through offset slots that are patched once the record's position is known. The chunk writers
 * report no errors, so field sizes and ranges are up to the caller.
 */
#include "datapack/GraphicsChunks.h"

#include <png.h>

#include <algorithm>
#include <cstring>

namespace datapack {

std::vector<uint8_t> EncodePNG(const Image& image)
{
    std::vector<uint8_t> out;
    // An image whose pixel count disagrees with its size is refused, since libpng would read width
    // times height words from it.
    if (image.width <= 0 || image.height <= 0 || image.pixels.size() != size_t(image.width) * size_t(image.height))
        return out;
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGBA;
    // A first pass measures the file, a second writes it; bytes carries the buffer size in and the
    // written size out, hence the second resize. Row stride 0 means tightly packed rows.
    png_alloc_size_t bytes = 0;
    if (!png_image_write_get_memory_size(png, bytes, 0, image.pixels.data(), 0, nullptr)) return out;
    out.resize(bytes);
    if (!png_image_write_to_memory(&png, out.data(), &bytes, 0, image.pixels.data(), 0, nullptr)) {
        out.clear();
        return out;
    }
    out.resize(bytes);
    return out;
}

std::optional<Image> DecodePNG(const std::vector<uint8_t>& file)
{
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, file.data(), file.size())) return std::nullopt;
    // The begin call sets format to that of the file, so the request for RGBA must come after it;
    // libpng then converts palette, grey or 16-bit files on reading.
    png.format = PNG_FORMAT_RGBA;
    Image image(static_cast<int32_t>(png.width), static_cast<int32_t>(png.height));
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
        png_image_free(&png);
        return std::nullopt;
    }
    return image;
}

namespace {

struct Bounds
{
    int32_t left, top, right, bottom; // exclusive right and bottom
};

// Starts from an inverted box and widens it for every pixel with non-zero alpha. Opaque pixels at
// (2, 1) and (4, 1) give left 2, top 1, right 5, bottom 2, so a width of 3.
Bounds OpaqueBounds(const Image& image)
{
    Bounds b{image.width, image.height, 0, 0};
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x)
            if (image.At(x, y) >> 24) {
                b.left = std::min(b.left, x);
                b.top = std::min(b.top, y);
                b.right = std::max(b.right, x + 1);
                b.bottom = std::max(b.bottom, y + 1);
            }
    if (b.right <= b.left) return Bounds{0, 0, 1, 1}; // nothing opaque: keep one pixel
    return b;
}

} // namespace

// Works in two passes because the page height is known once every image has its place: the first
// picks rectangles and positions, the second copies pixels and makes the records. Images keep
// their input order, so entry i describes images[i].
PackedPage PackImages(const std::vector<Image>& images, int32_t pageWidth, int16_t pageNumber, bool trim)
{
    PackedPage out;
    std::vector<Bounds> kept;
    std::vector<std::pair<int32_t, int32_t>> at;
    int32_t x = 0, y = 0, rowHeight = 0;
    for (const Image& image : images) {
        Bounds b = trim ? OpaqueBounds(image) : Bounds{0, 0, image.width, image.height};
        const int32_t w = b.right - b.left, h = b.bottom - b.top;
        // A row breaks when the next image would cross the right edge: at x 1000 a width of 30
        // reaches 1030 on a 1024 page and moves down. Testing x > 0 keeps an image wider than the
        // page from leaving an empty row first.
        if (x > 0 && x + w > pageWidth) {
            x = 0;
            y += rowHeight + 1;
            rowHeight = 0;
        }
        kept.push_back(b);
        at.emplace_back(x, y);
        x += w + 1;
        rowHeight = std::max(rowHeight, h);
    }
    out.page = Image(pageWidth, std::max(1, y + rowHeight));
    for (size_t i = 0; i < images.size(); ++i) {
        const Image& image = images[i];
        const Bounds& b = kept[i];
        const int32_t w = b.right - b.left, h = b.bottom - b.top;
        // When trimming, an image without pixels still has bounds of 1 by 1, so the copy checks
        // the source size too.
        for (int32_t yy = 0; yy < h; ++yy)
            for (int32_t xx = 0; xx < w; ++xx)
                if (at[i].first + xx < pageWidth && b.left + xx < image.width && b.top + yy < image.height)
                    out.page.At(at[i].first + xx, at[i].second + yy) = image.At(b.left + xx, b.top + yy);
        // Positions and sizes are stored in 16 bits, so they must stay within 32767. A 16 by 16
        // image trimmed to 3 by 1 at (2, 1) gets target 2, 1, 3, 1 and keeps its full size of 16
        // by 16.
        PageEntryRecord r;
        r.sourceX = static_cast<int16_t>(at[i].first);
        r.sourceY = static_cast<int16_t>(at[i].second);
        r.sourceWidth = r.targetWidth = static_cast<int16_t>(w);
        r.sourceHeight = r.targetHeight = static_cast<int16_t>(h);
        r.targetX = static_cast<int16_t>(b.left);
        r.targetY = static_cast<int16_t>(b.top);
        r.fullWidth = static_cast<int16_t>(image.width);
        r.fullHeight = static_cast<int16_t>(image.height);
        r.page = pageNumber;
        out.entries.push_back(r);
    }
    return out;
}

std::vector<Label> WriteTPAGRecords(FormWriter& form, const std::vector<PageEntryRecord>& records)
{
    ChunkWriter& c = form.Chunk("TPAG");
    const uint32_t n = static_cast<uint32_t>(records.size());
    c.U32(n);
    // Records have a fixed size, 11 values of 2 bytes plus 2 of padding, so their places are known
    // before they are written. With two records the count and table take 12 bytes and the records
    // start at 12 and 36. This relies on the chunk being empty at the start.
    const uint32_t first = 4 + 4 * n;
    std::vector<Label> labels;
    for (uint32_t i = 0; i < n; ++i) {
        labels.push_back(Label{c.Here().chunk, first + 24 * i});
        c.OffsetOf(labels.back());
    }
    for (const PageEntryRecord& r : records) {
        for (int16_t v : {r.sourceX, r.sourceY, r.sourceWidth, r.sourceHeight, r.targetX, r.targetY, r.targetWidth,
                          r.targetHeight, r.fullWidth, r.fullHeight, r.page})
            c.I16(v);
        c.U16(0); // keeps the records four-byte aligned
    }
    return labels;
}

namespace {

// An index outside the list, -1 among them, becomes offset 0, which takes the same four bytes.
void EntryRef(ChunkWriter& c, const std::vector<Label>& entries, int32_t index)
{
    if (index >= 0 && static_cast<size_t>(index) < entries.size())
        c.OffsetOf(entries[static_cast<size_t>(index)]);
    else
        c.U32(0);
}

} // namespace

// Bits run from the high bit down and every row starts on a new byte. For width 10 a row takes 2
// bytes, and x = 9 sets bit 0x40 of the second.
std::vector<uint8_t> PackMask(const Image& image)
{
    const int32_t rowBytes = (image.width + 7) / 8;
    std::vector<uint8_t> mask(size_t(rowBytes) * size_t(image.height), 0);
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x)
            if (image.At(x, y) >> 24) mask[size_t(y) * rowBytes + x / 8] |= uint8_t(0x80 >> (x % 8));
    return mask;
}

void WriteSPRT(FormWriter& form, const std::vector<std::optional<SpriteRecord>>& sprites,
               const std::vector<Label>& entries, bool newerTool)
{
    ChunkWriter& c = form.Chunk("SPRT");
    std::vector<uint32_t> table = OffsetTable(c, sprites.size());
    for (size_t i = 0; i < sprites.size(); ++i) {
        if (!sprites[i]) continue;
        const SpriteRecord& s = *sprites[i];
        c.PatchLabel(table[i], c.Here());
        const uint32_t start = static_cast<uint32_t>(c.Size());
        c.StringRef(s.name);
        for (int32_t v : {s.width, s.height, s.bboxLeft, s.bboxRight, s.bboxBottom, s.bboxTop, s.transparent, s.smooth,
                          s.preload, s.bboxMode, s.collisionKind, s.originX, s.originY})
            c.I32(v);
        // 0 means no slot was reserved, which is unambiguous because the name and size words
        // already lie before it. A sequence or nine-slice given for a version or tool without the
        // slot is left out.
        uint32_t nineSliceAt = 0, sequenceAt = 0;
        if (s.versioned) {
            // The -1 stands where the old layout has its frame count, so a reader can tell the two
            // apart.
            c.I32(-1);
            c.I32(s.version);
            c.I32(s.kind);
            if (newerTool) {
                c.F32(s.playbackSpeed);
                c.I32(s.playbackSpeedType);
                if (s.version >= 2) {
                    sequenceAt = static_cast<uint32_t>(c.Size());
                    c.U32(0);
                }
                if (s.version >= 3) {
                    nineSliceAt = static_cast<uint32_t>(c.Size());
                    c.U32(0);
                }
            }
        } else {
            c.I32(static_cast<int32_t>(s.frames.size()));
        }
        if (s.kind == 0) {
            if ((s.versioned && newerTool) || (!s.versioned && s.frames.empty() && newerTool))
                c.I32(static_cast<int32_t>(s.frames.size()));
            if (newerTool || !s.versioned)
                for (int32_t f : s.frames)
                    EntryRef(c, entries, f);
            c.I32(static_cast<int32_t>(s.masks.size()));
            for (const auto& m : s.masks)
                c.Bytes(m.data(), m.size());
            // Mask bytes can end anywhere; padding brings the chunk size back to a multiple of 4,
            // so 13 gets 3 bytes and 12 gets none.
            c.Zeros((4 - c.Size() % 4) % 4);
        } else if (s.kind == 1 && s.vector) {
            c.I32(s.vectorVersion);
            if (s.vectorVersion >= 8) {
                c.I32(static_cast<int32_t>(s.vectorEntries.size()));
                for (int32_t e : s.vectorEntries)
                    EntryRef(c, entries, e);
            }
            const std::vector<uint8_t> stream = EncodeVectorStream(*s.vector);
            c.Bytes(stream.data(), stream.size());
        } else {
            c.Bytes(s.kindBlock.data(), s.kindBlock.size());
            c.Zeros((4 - c.Size() % 4) % 4);
        }
        if (sequenceAt != 0 && s.sequence) {
            c.PatchLabel(sequenceAt, c.Here());
            c.U32(s.sequenceWord);
            WriteSequenceRecord(c, *s.sequence);
            c.Zeros((4 - c.Size() % 4) % 4);
        }
        if (nineSliceAt != 0 && s.nineSlice) {
            c.PatchLabel(nineSliceAt, c.Here());
            for (int32_t v : *s.nineSlice)
                c.I32(v);
        }
        (void)start;
    }
}

void WriteBGND(FormWriter& form, const std::vector<std::optional<BackgroundRecord>>& backgrounds,
               const std::vector<Label>& entries)
{
    ChunkWriter& c = form.Chunk("BGND");
    std::vector<uint32_t> table = OffsetTable(c, backgrounds.size());
    for (size_t i = 0; i < backgrounds.size(); ++i) {
        if (!backgrounds[i]) continue;
        const BackgroundRecord& b = *backgrounds[i];
        c.PatchLabel(table[i], c.Here());
        c.StringRef(b.name);
        c.I32(b.transparent);
        c.I32(b.smooth);
        c.I32(b.preload);
        EntryRef(c, entries, b.entry);
        if (!b.withTiles) {
            c.I32(1);
            continue;
        }
        c.I32(2);
        // The tile count is ids divided by frames: 12 ids at 3 frames make 4 tiles. The ids should
        // be a multiple of the frames, since the division drops a remainder while the loop below
        // writes every id. The max avoids a division by 0.
        for (int32_t v : {b.tileWidth, b.tileHeight, b.borderX, b.borderY, b.columns, b.framesPerTile,
                          static_cast<int32_t>(b.tiles.size() / std::max(1, b.framesPerTile)), 0})
            c.I32(v);
        c.I64(b.frameTime);
        for (int32_t t : b.tiles)
            c.I32(t);
    }
}

void WriteFONT(FormWriter& form, const std::vector<std::optional<FontRecord>>& fonts,
               const std::vector<Label>& entries, bool version17)
{
    ChunkWriter& c = form.Chunk("FONT");
    std::vector<uint32_t> table = OffsetTable(c, fonts.size());
    for (size_t i = 0; i < fonts.size(); ++i) {
        if (!fonts[i]) continue;
        const FontRecord& f = *fonts[i];
        c.PatchLabel(table[i], c.Here());
        c.StringRef(f.assetName);
        if (f.fontName.empty())
            c.U32(0);
        else
            c.StringRef(f.fontName);
        if (version17)
            c.F32(f.size);
        else
            c.I32(static_cast<int32_t>(f.size));
        c.U32(f.bold);
        c.U32(f.italic);
        c.U32(f.rangeWord);
        c.I32(f.last);
        EntryRef(c, entries, f.entry);
        c.F32(f.xscale);
        c.F32(f.yscale);
        if (version17) c.I32(f.ascenderOffset);
        c.I32(static_cast<int32_t>(f.glyphs.size()));
        // Glyph records take 16 bytes plus 4 per kerning pair, so their positions vary and the
        // table is filled as they are written.
        std::vector<uint32_t> glyphAt;
        for (size_t g = 0; g < f.glyphs.size(); ++g) {
            glyphAt.push_back(static_cast<uint32_t>(c.Size()));
            c.U32(0);
        }
        for (size_t g = 0; g < f.glyphs.size(); ++g) {
            const FontGlyphRecord& r = f.glyphs[g];
            c.PatchLabel(glyphAt[g], c.Here());
            c.U16(r.character);
            for (int16_t v : {r.x, r.y, r.w, r.h, r.shift, r.offset})
                c.I16(v);
            c.I16(static_cast<int16_t>(r.kerning.size()));
            for (const auto& [other, amount] : r.kerning) {
                c.I16(other);
                c.I16(amount);
            }
        }
    }
}

void WriteTGIN(FormWriter& form, const std::vector<TextureGroupRecord>& groups, int32_t version)
{
    ChunkWriter& c = form.Chunk("TGIN");
    c.I32(version);
    std::vector<uint32_t> table = OffsetTable(c, groups.size());
    for (size_t i = 0; i < groups.size(); ++i) {
        const TextureGroupRecord& g = groups[i];
        c.PatchLabel(table[i], c.Here());
        c.StringRef(g.name);
        // Five list offsets, patched as the lists follow the record.
        std::vector<uint32_t> lists;
        for (int k = 0; k < 5; ++k) {
            lists.push_back(static_cast<uint32_t>(c.Size()));
            c.U32(0);
        }
        // This order must match the slots above, as list k is patched into slot k; an empty list
        // still gets its offset and a count of 0.
        const std::vector<int32_t>* values[] = {&g.pages, &g.sprites, &g.skeletonSprites, &g.fonts, &g.tilesets};
        for (int k = 0; k < 5; ++k) {
            c.PatchLabel(lists[static_cast<size_t>(k)], c.Here());
            c.U32(static_cast<uint32_t>(values[k]->size()));
            for (int32_t v : *values[k])
                c.I32(v);
        }
    }
}

void WriteEMBI(FormWriter& form, const std::vector<EmbeddedImageRecord>& images, const std::vector<Label>& entries,
               int32_t version)
{
    ChunkWriter& c = form.Chunk("EMBI");
    c.I32(version);
    // Records follow the count directly, without an offset table, so a slot cannot be left empty
    // here.
    c.U32(static_cast<uint32_t>(images.size()));
    for (const EmbeddedImageRecord& image : images) {
        c.StringRef(image.name);
        EntryRef(c, entries, image.entry);
    }
}

} // namespace datapack
