// Reading vector sprite data: every count is checked against the bytes that are left, so a damaged stream stops
// the read instead of running past the data.
#include "graphics/VectorSprite.h"

#include "render/ImageDecoding.h"
#include "render/TextureTable.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A cursor over little-endian words with a failure flag that stays set. After the first failed
// read each later one yields zeros or null and moves nothing, so callers can read a run of fields
// and test `ok` once, as long as they test it before trusting the values.
struct VectorReader
{
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    bool ok = true;

    bool Has(uint64_t bytes) const { return ok && pos + bytes <= size; }
    uint32_t U32()
    {
        if (!Has(4)) {
            ok = false;
            return 0;
        }
        const uint8_t* p = data + pos;
        pos += 4;
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    float F32()
    {
        // The bits are copied rather than converted, so the word 0x3F800000 gives 1.0.
        const uint32_t v = U32();
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    }
    // A count of elements of `words` words each that the rest of the data can hold.
    bool Count(int32_t n, uint64_t words)
    {
        // Nothing is consumed here; the check comes before containers are sized, so a false count
        // cannot demand more memory than the data justifies. The product needs 64 bits: 0x7FFFFFFF
        // elements of 25 words are about 215 thousand million bytes. A count of 0 passes.
        if (n < 0 || !Has(uint64_t(n) * words * 4)) ok = false;
        return ok;
    }
    // The result points into the data itself, so it is valid only as long as the data is.
    const uint8_t* Bytes(uint64_t n)
    {
        if (!Has(n)) {
            ok = false;
            return nullptr;
        }
        const uint8_t* p = data + pos;
        pos += n;
        return p;
    }
    // Rounds up to the next word counted from the start of the data: 5 becomes 8. At the end it
    // stops at the size, so missing padding is not a failure.
    void Pad() { pos = std::min(size, (pos + 3) / 4 * 4); }
};

void ReadTransform(VectorReader& r, float m[6])
{
    for (int i = 0; i < 6; ++i)
        m[i] = r.F32();
}

void ReadFloats(VectorReader& r, int32_t pairs, std::vector<float>& out)
{
    if (!r.Count(pairs, 2)) return;
    out.resize(size_t(pairs) * 2);
    for (float& f : out)
        f = r.F32();
}

// Each index fills a whole word in the stream, though only its low 16 bits are kept.
void ReadIndices(VectorReader& r, int32_t groups, int32_t per, std::vector<uint16_t>& out)
{
    if (!r.Count(groups, uint64_t(per))) return;
    out.resize(size_t(groups) * size_t(per));
    for (uint16_t& i : out)
        i = static_cast<uint16_t>(r.U32());
}

// The caller has to store the returned index in an item or fill style, where the destructor of
// VectorSpriteData finds it and frees it.
int32_t MakeTexture(int32_t w, int32_t h, const std::vector<uint32_t>& pixels)
{
    return Texture_CreateFromData(w, h, pixels.data(), static_cast<int32_t>(pixels.size() * 4));
}

void MakeRamp(VectorFillStyle& f)
{
    // Kind 0 becomes a strip with one texel for each ratio from 0 to 255. Other kinds than 0 and 1
    // get no texture.
    if (f.gradientKind == 0) {
        std::vector<uint32_t> px(256);
        for (int32_t i = 0; i < 256; ++i)
            px[size_t(i)] = f.RampColour(i);
        f.rampTexture = MakeTexture(256, 1, px);
    } else if (f.gradientKind == 1) {
        std::vector<uint32_t> px(64 * 64);
        for (int32_t j = 0; j < 64; ++j)
            for (int32_t i = 0; i < 64; ++i) {
                // Distance from texel (31, 31), scaled so that 31 texels away is ratio 255. The
                // corner (63, 63) comes to about 372, which RampColour clamps to 255, so the last
                // colour fills the corners.
                const float d = std::sqrt(float((i - 31) * (i - 31) + (j - 31) * (j - 31))) / 31.0f * 255.0f;
                px[size_t(j) * 64 + size_t(i)] = f.RampColour(static_cast<int32_t>(d));
            }
        f.rampTexture = MakeTexture(64, 64, px);
    }
}

void ReadFill(VectorReader& r, int32_t version, const std::vector<VectorItem>& items, VectorFillStyle& f)
{
    f.type = r.I32();
    if (f.type == VECTOR_FILL_SOLID) {
        f.colour = r.U32();
    } else if (f.type == VECTOR_FILL_GRADIENT) {
        f.gradientKind = r.I32();
        f.entryIndex = version >= 8 ? r.I32() : -1;
        ReadTransform(r, f.m);
        for (int i = 0; i < 3; ++i)
            r.U32();
        const int32_t stops = r.I32();
        if (!r.Count(stops, 2)) return;
        for (int32_t i = 0; i < stops; ++i) {
            // The ratio is read in a statement of its own because the order in which call
            // arguments are evaluated is not fixed; two reads in one call could swap ratio and
            // colour.
            const int32_t ratio = r.I32();
            f.stops.emplace_back(ratio, r.U32());
        }
        // Count has shown that all stops fit, so the ramp is not built from the zeros of a failed
        // read.
        MakeRamp(f);
    } else if (f.type == VECTOR_FILL_BITMAP) {
        f.bitmapKind = r.I32();
        f.bitmapId = r.I32();
        ReadTransform(r, f.m);
        for (int i = 0; i < 3; ++i)
            r.U32();
        // Only items read before this shape are in the list, so a bitmap has to precede the shapes
        // that use it. The first match wins.
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].kind == VECTOR_ITEM_BITMAP && items[i].id == f.bitmapId) {
                f.bitmapItem = static_cast<int32_t>(i);
                break;
            }
    }
}

void ReadMesh(VectorReader& r, int32_t version, VectorMesh& m)
{
    r.U32();
    m.fillStyle = r.I32();
    m.lineColour = r.I32();
    // The counts come first and the arrays follow in a fixed order, so the sequence of these reads
    // is the format. Counts that an older version lacks stay 0, and the array reads for them then
    // consume nothing.
    const int32_t fillVerts = r.I32(), pairs = r.I32(), fillTris = r.I32(), lineVerts = r.I32(), lineTris = r.I32();
    int32_t fillEdges = 0, fillFringe = 0, lineEdges = 0, lineFringe = 0;
    if (version >= 5) {
        fillEdges = r.I32();
        fillFringe = r.I32();
    }
    if (version >= 6) {
        lineEdges = r.I32();
        lineFringe = r.I32();
    }
    ReadFloats(r, fillVerts, m.fillVertices);
    // These pairs are not kept, but they have to be stepped over for the triangles to be found.
    if (r.Count(pairs, 2)) r.pos += size_t(pairs) * 8;
    ReadIndices(r, fillTris, 3, m.fillTriangles);
    ReadFloats(r, lineVerts, m.lineVertices);
    ReadIndices(r, lineTris, 3, m.lineTriangles);
    ReadIndices(r, fillEdges, 2, m.fillFringeEdges);
    ReadFloats(r, fillFringe, m.fillFringe);
    ReadIndices(r, lineEdges, 2, m.lineFringeEdges);
    ReadFloats(r, lineFringe, m.lineFringe);
}

// The bitmaps of older data carry their image bytes; they are decoded into a texture at once.
void DecodeBitmap(VectorItem& item, const uint8_t* image, size_t imageSize, const uint8_t* alpha, size_t alphaSize,
                  const uint8_t* palette, size_t paletteSize, const std::vector<uint8_t>& tables)
{
    DecodedImage d;
    bool decoded = false;
    const int32_t w = item.width, h = item.height;
    switch (item.decoder) {
    case 0: {
        // The tables shared by the whole stream are put in front of the image bytes to form one
        // JPEG stream.
        std::vector<uint8_t> joined(tables);
        joined.insert(joined.end(), image, image + imageSize);
        decoded = JPEG_Decode(joined.data(), joined.size(), &d);
        break;
    }
    case 1:
    case 2:
        decoded = JPEG_Decode(image, imageSize, &d);
        if (decoded && item.decoder == 2 && alphaSize > 0) {
            // One alpha byte per pixel, stored compressed. If unpacking fails the picture keeps
            // the alpha it was decoded with, and if fewer bytes come out, only the pixels they
            // cover change.
            std::vector<uint8_t> a(d.pixels.size());
            uLongf length = static_cast<uLongf>(a.size());
            if (uncompress(a.data(), &length, alpha, static_cast<uLong>(alphaSize)) == Z_OK)
                for (size_t i = 0; i < length; ++i)
                    d.pixels[i] = (d.pixels[i] & 0xFFFFFFu) | (uint32_t(a[i]) << 24);
        }
        break;
    case 3:
        decoded = PNG_DecodeImage(image, imageSize, &d);
        break;
    case 4:
        decoded = GIF_Decode(image, imageSize, &d);
        break;
    case 5:
    case 8: {
        if (w <= 0 || h <= 0) break;
        // Rows of palette indices are padded to a multiple of 4 bytes: a width of 5 takes 8.
        const size_t row = (size_t(w) + 3) / 4 * 4;
        if (imageSize < row * size_t(h)) break;
        d.width = w;
        d.height = h;
        d.pixels.assign(size_t(w) * size_t(h), 0);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const size_t index = image[size_t(y) * row + size_t(x)];
                // An index outside the palette leaves its pixel at 0, as assigned above.
                if (index * 4 + 4 > paletteSize) continue;
                const uint8_t* p = palette + index * 4;
                // The first and third bytes change places: the bytes 10 20 30 FF become
                // 0xFF102030.
                d.pixels[size_t(y) * size_t(w) + size_t(x)] =
                    uint32_t(p[2]) | (uint32_t(p[1]) << 8) | (uint32_t(p[0]) << 16) | (uint32_t(p[3]) << 24);
            }
        decoded = true;
        break;
    }
    case 6:
    case 7:
    case 9: {
        // The byte count is divided instead of multiplying the pixel count by 4, so that step
        // cannot overflow.
        if (w <= 0 || h <= 0 || imageSize / 4 < size_t(w) * size_t(h)) break;
        d.width = w;
        d.height = h;
        d.pixels.resize(size_t(w) * size_t(h));
        for (size_t i = 0; i < d.pixels.size(); ++i) {
            const uint8_t* p = image + i * 4;
            d.pixels[i] = uint32_t(p[2]) | (uint32_t(p[1]) << 8) | (uint32_t(p[0]) << 16) | (uint32_t(p[3]) << 24);
        }
        decoded = true;
        break;
    }
    default:
        break;
    }
    // A picture that cannot be decoded does not fail the parse; the item stays in the list without
    // a texture made here. Otherwise the decoded size replaces the one from the stream.
    if (!decoded || d.width <= 0 || d.height <= 0) return;
    item.texture = MakeTexture(d.width, d.height, d.pixels);
    item.width = d.width;
    item.height = d.height;
}

// An item of another kind than shape or bitmap consumes just its kind and id.
void ReadItem(VectorReader& r, VectorSpriteData* out, const std::vector<uint8_t>& tables)
{
    VectorItem item;
    item.kind = r.I32();
    item.id = r.I32();
    if (item.kind == VECTOR_ITEM_SHAPE) {
        for (int i = 0; i < 4; ++i)
            r.U32();
        const int32_t subShapes = r.I32();
        if (r.Count(subShapes, 3)) {
            item.subShapes.resize(size_t(subShapes));
            for (VectorSubShape& sub : item.subShapes) {
                const int32_t fills = r.I32(), lines = r.I32(), meshes = r.I32();
                // The smallest size of each element in words. For a mesh these are the 8 that each
                // version has: a skipped word, fill style, line colour and five counts. Each list
                // is checked on its own, so the reads inside still have to watch `ok`.
                if (!r.Count(fills, 1) || !r.Count(lines, 1) || !r.Count(meshes, 8)) break;
                sub.fills.resize(size_t(fills));
                for (VectorFillStyle& f : sub.fills)
                    if (r.ok) ReadFill(r, out->version, out->items, f);
                for (int32_t i = 0; i < lines && r.ok; ++i)
                    sub.lineColours.push_back(r.U32());
                sub.meshes.resize(size_t(meshes));
                for (VectorMesh& m : sub.meshes)
                    if (r.ok) ReadMesh(r, out->version, m);
                if (!r.ok) break;
            }
        }
    } else if (item.kind == VECTOR_ITEM_BITMAP) {
        item.decoder = r.I32();
        item.width = r.I32();
        item.height = r.I32();
        if (out->version >= 8) {
            item.entryIndex = r.I32();
        } else {
            const int32_t imageSize = r.I32(), alphaSize = r.I32(), paletteSize = r.I32();
            // Tested before widening: -1 as a 64-bit unsigned number would wrap the sum in Has and
            // pass.
            if (imageSize < 0 || alphaSize < 0 || paletteSize < 0) {
                r.ok = false;
            } else {
                // The three blocks lie back to back, with padding only after the last, so Pad must
                // not run between them.
                const uint8_t* image = r.Bytes(uint64_t(imageSize));
                const uint8_t* alpha = r.Bytes(uint64_t(alphaSize));
                const uint8_t* palette = r.Bytes(uint64_t(paletteSize));
                r.Pad();
                if (r.ok)
                    DecodeBitmap(item, image, size_t(imageSize), alpha, size_t(alphaSize), palette,
                                 size_t(paletteSize), tables);
            }
        }
    }
    // Added even after a failed read, so textures already made for it are in the list that the
    // destructor walks.
    out->items.push_back(std::move(item));
}

} // namespace

uint32_t VectorFillStyle::RampColour(int32_t p) const
{
    if (stops.empty()) return 0;
    p = std::clamp(p, 0, 255);
    // Before the first stop its colour holds, and after the last stop the last colour does.
    if (p < stops.front().first) return stops.front().second;
    size_t k = 1;
    while (k < stops.size() && stops[k].first < p)
        ++k;
    if (k >= stops.size()) return stops.back().second;
    const int32_t r0 = stops[k - 1].first, r1 = stops[k].first;
    const uint32_t c0 = stops[k - 1].second, c1 = stops[k].second;
    // The stream's ratios should lie in 0..255; a damaged one may be any word, so the step is found in 64 bits and
    // kept between the two stops.
    const int64_t span = int64_t{r1} - r0;
    // The position between the stops in 256ths. With stops at 0 and 255 and p = 128, 128 * 256 /
    // 255 gives 128. Two stops at the same ratio give 0, the colour of the earlier one, and avoid
    // a division by zero.
    const int32_t t = span == 0 ? 0 : static_cast<int32_t>(std::clamp<int64_t>(((int64_t{p} - r0) * 256) / span, 0, 256));
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int32_t a = int32_t((c0 >> shift) & 0xFF), b = int32_t((c1 >> shift) & 0xFF);
        // Each product is rounded down on its own: from 0 to 255 at t = 128 this gives 127 + 0.
        const int32_t channel = (b * t) / 256 + (a * (256 - t)) / 256;
        out |= uint32_t(std::clamp(channel, 0, 255)) << shift;
    }
    return out;
}

// The textures made while parsing belong to this object; a negative index means there is none.
VectorSpriteData::~VectorSpriteData()
{
    for (VectorItem& item : items) {
        if (item.texture >= 0) Texture_Free(item.texture);
        for (VectorSubShape& sub : item.subShapes)
            for (VectorFillStyle& f : sub.fills)
                if (f.rampTexture >= 0) Texture_Free(f.rampTexture);
    }
}

bool VectorMask_Decode(const uint8_t* coded, size_t length, uint8_t* mask, size_t size)
{
    size_t at = 0;
    for (size_t i = 0; i < length; ++i) {
        // The low seven bits hold the run length less one and the top bit the value: 0x83 writes
        // four ones. Runs are cut at the end of the mask, and the result is false only when the
        // codes leave it short.
        const size_t run = size_t(coded[i] & 127) + 1;
        const uint8_t value = coded[i] >> 7;
        for (size_t k = 0; k < run && at < size; ++k)
            mask[at++] = value;
    }
    return at == size;
}

// Fills `out` as it reads, so after a failure it holds whatever was read up to that point, and
// `reason`, if given, says where it stopped.
bool VectorData_Parse(const uint8_t* data, size_t size, VectorSpriteData* out, const char** reason)
{
    auto fail = [&](const char* why) {
        if (reason) *reason = why;
        return false;
    };
    if (data == nullptr || size == 0) return fail("there is no vector data");
    VectorReader r{data, size};
    uint32_t head = r.U32();
    out->version = 4;
    std::vector<uint8_t> tables;
    // The top bit of the first word says that a version word follows; without it the version stays
    // 4. The other bits are the byte length of the shared tables: 0x80000010 means a version, then
    // 16 bytes.
    if (head & 0x80000000u) {
        head &= 0x7FFFFFFFu;
        out->version = r.I32();
    }
    if (head != 0) {
        const uint8_t* t = r.Bytes(head);
        if (t) tables.assign(t, t + head);
        r.Pad();
    }
    const int32_t items = r.I32();
    // Two words, kind and id, are the least an item takes. This check also catches a failure in
    // the tables above, since Count returns the sticky flag.
    if (!r.Count(items, 2)) return fail("the item list runs past the data");
    for (int32_t i = 0; i < items && r.ok; ++i)
        ReadItem(r, out, tables);
    if (!r.ok) return fail("an item runs past the data");

    r.U32();
    out->frameCount = r.I32();
    out->left = r.F32() * kVectorTwip;
    out->right = r.F32() * kVectorTwip;
    out->top = r.F32() * kVectorTwip;
    out->bottom = r.F32() * kVectorTwip;
    const int32_t masks = r.I32();
    out->width = r.I32();
    out->height = r.I32();
    // A frame takes at least 5 words: its object count and four bounds.
    if (!r.Count(out->frameCount, 5) || masks < 0) return fail("the timeline runs past the data");
    // The size matters only when masks follow. Both limits apply: 16384 by 4096 is exactly 2^26
    // and passes, while 16384 by 4097 does not.
    if (masks > 0 && (out->width <= 0 || out->height <= 0 || out->width > 16384 || out->height > 16384 ||
                      int64_t(out->width) * out->height > (int64_t(1) << 26)))
        return fail("the mask size is invalid");
    out->frames.resize(size_t(out->frameCount));
    for (VectorFrame& f : out->frames) {
        const int32_t objects = r.I32();
        f.left = r.F32() * kVectorTwip;
        f.right = r.F32() * kVectorTwip;
        f.top = r.F32() * kVectorTwip;
        f.bottom = r.F32() * kVectorTwip;
        // An object is exactly 25 words: 4 fields, 8 colour terms, 4 skipped, 6 of transform and 3
        // skipped. The reads in the loop therefore cannot fail; a change to them has to change
        // this number too.
        if (!r.Count(objects, 25)) return fail("a frame runs past the data");
        f.objects.resize(size_t(objects));
        for (VectorPlacedObject& o : f.objects) {
            o.drawn = r.I32() != 0;
            o.item = r.I32();
            o.depth = r.I32();
            o.clipDepth = r.I32();
            int32_t multiply[4], add[4];
            for (int32_t& v : multiply)
                v = r.I32();
            for (int32_t& v : add)
                v = r.I32();
            // Stored blue, green, red, alpha; kept red, green, blue, alpha.
            const int order[4] = {2, 1, 0, 3};
            for (int i = 0; i < 4; ++i) {
                o.multiply[i] = multiply[order[i]];
                o.add[i] = add[order[i]];
                // The fringe takes the same added colour but no added alpha.
                o.fringeAdd[i] = i == 3 ? 0 : add[order[i]];
            }
            for (int i = 0; i < 4; ++i)
                r.F32();
            ReadTransform(r, o.m);
            for (int i = 0; i < 3; ++i)
                r.U32();
        }
    }
    const size_t maskSize = out->width > 0 && out->height > 0 ? size_t(out->width) * size_t(out->height) : 0;
    for (int32_t i = 0; i < masks; ++i) {
        const int32_t length = r.I32();
        // A negative length has to be refused before it is widened, as it would wrap the sum in
        // Has.
        if (length < 0) return fail("a mask runs past the data");
        const uint8_t* coded = r.Bytes(uint64_t(length));
        r.Pad();
        if (!r.ok) return fail("a mask runs past the data");
        // Each code byte gives at most 128 mask bytes: codes too few to fill the mask are refused before the
        // mask is made, so a few bytes of stream cannot ask for masks of any size.
        if (uint64_t(length) * 128 < maskSize) return fail("a mask's codes do not fill it");
        std::vector<uint8_t> mask(maskSize, 0);
        if (!VectorMask_Decode(coded, size_t(length), mask.data(), mask.size()))
            return fail("a mask's codes do not fill it");
        out->masks.push_back(std::move(mask));
    }
    return true;
}
