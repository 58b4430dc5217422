/*
 * Loads, builds and measures sprites, whose frames are either page entries inside the game data
 * image or bitmaps held at run time. LoadFromData walks one record with a bounds-checked reader
 * and branches by kind into bitmap, vector or skeleton data. The run-time path cuts an image into
 * bitmaps, then makes textures, page entries, bounding box and masks in that order, because later
 * steps read what earlier ones stored. Many methods ask PointsIntoData whether the entries belong
 * to the image, so entries and their ownership flag must change together. Both loading paths call
 * Free first to start from known defaults.
 */
#include "graphics/Sprite.h"

#include "platform/SeamRegistry.h"

#include "core/MemoryManager.h"
#include "graphics/NineSlice.h"
#include "graphics/SkeletonSprite.h"
#include "graphics/SpriteSequence.h"
#include "graphics/VectorSprite.h"
#include "render/PixelReadback.h"
#include "render/TextureTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Reads little-endian words of a record inside the data image, noting the first read past its end.
struct RecordReader
{
    const uint8_t* image;
    uint32_t size;
    // Held in 64 bits so that adding a length to a position near the 32-bit limit cannot wrap and
    // pass a bounds check.
    uint64_t pos;
    // Stays false once a read has failed, so a caller can read a run of words and test it once at
    // the end.
    bool ok = true;

    uint32_t U32()
    {
        // A failed read yields 0 and leaves the position alone, so the following reads fail too.
        if (pos + 4 > size) {
            ok = false;
            return 0;
        }
        const uint8_t* p = image + pos;
        pos += 4;
        // Joined byte by byte, which works at unaligned positions and on any host byte order:
        // bytes 34 12 00 00 give 0x1234.
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    float F32()
    {
        uint32_t v = U32();
        float f;
        // Copies the bits without a numeric conversion: the word 0x41F00000 becomes 30.0.
        std::memcpy(&f, &v, 4);
        return f;
    }
    // A range that ends exactly at the end of the image is accepted. The position does not move,
    // so this also serves for offsets elsewhere in the image.
    bool Has(uint64_t offset, uint64_t bytes) const { return offset + bytes <= size; }
};

// Rows are padded to whole bytes: a 10 x 4 mask takes (10 + 7) / 8 = 2 bytes per row, 8 in all.
// The product is formed in 64 bits.
int64_t PackedMaskSize(int32_t width, int32_t height)
{
    return int64_t((int64_t(width) + 7) / 8) * height;
}

} // namespace

float FloatWrap(float a, float b)
{
    if (b <= 0) return a;
    // fmod keeps the sign of its first argument, so b is added and the remainder taken again: for
    // -30 and 360 the steps are -30, 330, 330; for 370 they are 10, 370, 10.
    return std::fmod(std::fmod(a, b) + b, b);
}

// Takes the distance from the origin to the farthest frame corner, at scale 1. It depends on size
// and origin, so it must run again after either changes.
void CSprite::ComputeCullRadius()
{
    int64_t best = 0;
    const int64_t cx[4] = {0, m_width, 0, m_width}, cy[4] = {0, 0, m_height, m_height};
    for (int i = 0; i < 4; ++i) {
        int64_t dx = cx[i] - m_xorigin, dy = cy[i] - m_yorigin;
        float d = std::sqrt(static_cast<float>(dx * dx + dy * dy));
        // Rounded up so that the circle still covers the corner: a 64 x 32 frame with origin (32,
        // 16) gives sqrt(1280), about 35.8, so 36.
        best = std::max(best, static_cast<int64_t>(std::ceil(d)));
    }
    m_cullRadius = static_cast<int32_t>(std::min<int64_t>(best, INT32_MAX));
}

bool CSprite::LoadFromData(const SpriteRecordSource& src, std::string* error)
{
    // Frees whatever was filled in so far, so a failed load leaves an empty sprite and not a
    // partial one.
    auto fail = [&](const char* why) {
        if (error) *error = why;
        Free();
        return false;
    };
    Free();
    // Reading starts one word into the record; the word at the record offset itself is skipped.
    RecordReader r{src.image, src.imageSize, uint64_t(src.recordOffset) + 4};
    m_width = r.I32();
    m_height = r.I32();
    m_bboxLeft = r.I32();
    m_bboxRight = r.I32();
    m_bboxBottom = r.I32();
    m_bboxTop = r.I32();
    m_transparent = r.I32() != 0;
    m_smooth = r.I32() != 0;
    m_preload = r.I32() != 0;
    m_bboxMode = r.I32();
    int32_t collision = r.I32();
    // One word selects between two flags; any value other than 1 or 2 leaves both false.
    m_precise = collision == 1;
    m_rotatedBox = collision == 2;
    m_xorigin = r.I32();
    m_yorigin = r.I32();
    int32_t frames = r.I32();
    if (!r.ok) return fail("the record runs past the end of the file");
    // Bounds both sides to 32767, which also keeps the mask size computed from them small enough
    // for the checks below.
    if (m_width < 0 || m_height < 0 || m_width > 0x7FFF || m_height > 0x7FFF) return fail("the frame size is invalid");

    uint32_t nineSliceOffset = 0;
    uint32_t sequenceOffset = 0;
    // A count of -1 marks the extended record form, in which a version and the sprite kind follow.
    // Otherwise the kind stays the bitmap default set by Free.
    if (frames == -1) {
        const int32_t version = r.I32();
        m_kind = r.I32();
        if (src.newerTool) {
            m_playbackSpeed = r.F32();
            m_playbackSpeedType = r.I32();
            // The offsets are cumulative by version: version 3 stores the sequence offset first
            // and then the nine-slice offset. An offset of 0 means there is none.
            if (version >= 2) sequenceOffset = r.U32();
            if (version >= 3) nineSliceOffset = r.U32();
        }
        frames = 0;
    }
    if (!r.ok) return fail("the record runs past the end of the file");

    if (m_kind == SPRITE_BITMAP) {
        // The extended form replaced -1 by 0 above, so the real frame count is read here, after
        // the extra header fields.
        if (frames == 0 && src.newerTool) frames = r.I32();
        // The whole list must fit in the image before the vector is sized, so a damaged count
        // cannot request a huge allocation.
        if (!r.ok || frames < 0 || !r.Has(r.pos, uint64_t(frames) * 4)) return fail("the frame list is invalid");
        m_entries.resize(static_cast<size_t>(frames), nullptr);
        for (int32_t i = 0; i < frames; ++i) {
            uint32_t offset = r.U32();
            // A zero offset keeps its slot as null, so later frames keep their numbers; users of
            // m_entries must expect null.
            if (offset == 0) continue;
            if (!r.Has(offset, sizeof(TexturePageEntry))) return fail("a frame's page entry lies outside the file");
            // The entry is used in place, not copied, so the image must outlive the sprite. As
            // m_entriesOwned is still false, PointsIntoData becomes true.
            m_entries[static_cast<size_t>(i)] =
                reinterpret_cast<TexturePageEntry*>(const_cast<uint8_t*>(src.image) + offset);
        }
        m_frameCount = frames;
        int32_t masks = r.I32();
        if (!r.ok || masks < 0) return fail("the mask count is invalid");
        if (masks > 0) {
            const int64_t one = PackedMaskSize(m_width, m_height);
            if (!r.Has(r.pos, uint64_t(one) * uint64_t(masks))) return fail("the collision masks run past the end");
            // The masks stay packed in the image until FrameMask first needs them.
            m_packedMasks = src.image + r.pos;
            m_dataMaskCount = masks;
            // When the counts differ, FrameMask uses the first mask for every frame.
            m_masksPerFrame = masks == frames;
        }
        ComputeCullRadius();
    } else if (m_kind == SPRITE_VECTOR) {
        const int32_t version = r.I32();
        std::vector<TexturePageEntry*> entries;
        // From version 8 on, a page list precedes the vector data. Older versions go straight to
        // the data and end up with an empty list.
        if (version >= 8) {
            const int32_t n = r.I32();
            if (!r.ok || n < 0 || !r.Has(r.pos, uint64_t(n) * 4)) return fail("the vector page list is invalid");
            for (int32_t i = 0; i < n; ++i) {
                const uint32_t offset = r.U32();
                if (offset != 0 && !r.Has(offset, sizeof(TexturePageEntry)))
                    return fail("a vector page entry lies outside the file");
                entries.push_back(offset == 0 ? nullptr
                                              : reinterpret_cast<TexturePageEntry*>(const_cast<uint8_t*>(src.image) +
                                                                                    offset));
            }
        }
        // The vector loader receives everything up to the end of the image, so at least one byte
        // must remain.
        if (!r.ok || r.pos >= src.imageSize) return fail("the vector data lies outside the file");
        if (!LoadVectorData(src.image + r.pos, src.imageSize - r.pos, m_xorigin, m_yorigin, true))
            return fail("the vector data is damaged");
        // The entries wait in a local list until the load has succeeded, since m_vector is needed
        // to hold them.
        m_vector->entries = std::move(entries);
    } else if (m_kind == SPRITE_SKELETON) {
        // Version, a word not read, the JSON and atlas lengths, then the page table form (2, 3) or one page (0, 1).
        const int32_t version = r.I32();
        r.U32();
        const int32_t jsonLength = r.I32();
        const int32_t atlasLength = r.I32();
        int32_t words[3] = {0, 0, 0};
        const int count = version < 2 ? 3 : 1;
        for (int i = 0; i < count; ++i)
            words[i] = r.I32();
        if (!r.ok) return fail("the skeleton header runs past the end of the file");
        // Checked before the skeleton object is made, as the meaning of the words just read
        // depends on the version.
        if (version > 3) return fail("the skeleton data version is not known");
        m_skeleton = std::make_unique<CSkeletonSprite>();
        const uint8_t* data = src.image + r.pos;
        const size_t available = src.imageSize - r.pos;
        if (version < 2)
            m_skeleton->LoadFromDataSinglePage(data, available, jsonLength, atlasLength, words[0], words[1], words[2]);
        else
            m_skeleton->LoadFromData(data, available, jsonLength, atlasLength, words[0]);
        // The largest int32 serves as the count because a skeleton has no fixed frame list:
        // wrapping by it leaves ordinary frame numbers unchanged, and HasFrames is true.
        m_frameCount = 2147483647;
    }

    // The sequence record follows one word at the offset; the sprite takes its origin from the sequence.
    if (sequenceOffset != 0 && Sprite_SequenceServices().read != nullptr) {
        if (uint64_t(sequenceOffset) + 4 > src.imageSize) return fail("the sequence record lies outside the file");
        std::string why;
        int32_t xorigin = 0, yorigin = 0;
        CSequence* sequence = Sprite_SequenceServices().read(src.image, src.imageSize, sequenceOffset + 4, &xorigin,
                                                             &yorigin, &why);
        if (sequence == nullptr) {
            // Does the work of fail by hand, because the message is composed at run time and fail
            // takes a plain C string.
            if (error) *error = "the sequence " + why;
            Free();
            return false;
        }
        SetSequence(sequence);
        m_xorigin = xorigin;
        m_yorigin = yorigin;
        // The radius computed earlier used the record's origin, which has just been replaced.
        if (m_kind == SPRITE_BITMAP) ComputeCullRadius();
    }

    if (nineSliceOffset != 0) {
        RecordReader n{src.image, src.imageSize, nineSliceOffset};
        // All ten words are read and checked before the settings object is made, so a short block
        // leaves nothing half built. They are four margins, the enabled flag and five tile modes.
        int32_t words[10];
        for (int32_t& w : words)
            w = n.I32();
        if (!n.ok) return fail("the nine-slice block lies outside the file");
        auto* slice = new CNineSliceData();
        slice->left = words[0];
        slice->top = words[1];
        slice->right = words[2];
        slice->bottom = words[3];
        slice->enabled = words[4] != 0;
        for (int i = 0; i < 5; ++i)
            slice->tileModes[i] = words[5 + i];
        SetNineSlice(slice);
    }
    return true;
}

CSprite::CSprite() = default;

void CSprite::SetSequence(CSequence* sequence)
{
    // Attaching the same sequence again must not reach the release below, which would let go of
    // the one still in use.
    if (m_sequence == sequence) return;
    if (m_sequence != nullptr && Sprite_SequenceServices().release != nullptr)
        Sprite_SequenceServices().release(m_sequence);
    m_sequence = sequence;
}

namespace {
SpriteSequenceServices g_spriteSequenceServices;
SEAM_REGISTER(g_spriteSequenceServices);
}

void Sprite_SetSequenceServices(const SpriteSequenceServices* services)
{
    // The table is copied, so the caller's struct need not outlive the call. Null restores the
    // default table.
    g_spriteSequenceServices = services != nullptr ? *services : SpriteSequenceServices{};
}

const SpriteSequenceServices& Sprite_SequenceServices()
{
    return g_spriteSequenceServices;
}

CSprite::~CSprite()
{
    Free();
}

// Returns the sprite to its defaults, and can be called repeatedly. The name and index are not
// touched.
void CSprite::Free()
{
    FreeVectorData();
    m_skeleton.reset();
    // Must come before m_textures is cleared, since that list holds the indexes to be freed.
    FreeTextures();
    m_textures.clear();
    m_bitmaps.clear();
    m_ownedEntries.clear();
    m_entries.clear();
    m_entriesOwned = false;
    SetNineSlice(nullptr);
    m_packedMasks = nullptr;
    m_dataMaskCount = 0;
    m_masks.clear();
    m_masksExpanded = false;
    m_frameCount = 0;
    m_width = m_height = 1;
    m_xorigin = m_yorigin = 0;
    m_bboxMode = BBOX_AUTOMATIC;
    m_bboxLeft = m_bboxTop = m_bboxRight = m_bboxBottom = 0;
    m_transparent = true;
    m_smooth = false;
    m_preload = true;
    m_precise = true;
    m_rotatedBox = false;
    m_masksPerFrame = true;
    SetSequence(nullptr);
    m_kind = SPRITE_BITMAP;
    m_cullRadius = 0;
}

void CSprite::FreeTextures()
{
    for (int32_t& t : m_textures) {
        if (t >= 0) Texture_Free(t);
        // The -1 marks the slot as empty, so a second call does not free the same texture twice.
        t = -1;
    }
}

void CSprite::CreateTexturesFromBitmaps()
{
    FreeTextures();
    // Sprites in the data image draw from their texture pages, so they get no textures of their
    // own.
    if (PointsIntoData()) return;
    m_textures.assign(m_bitmaps.size(), -1);
    for (size_t i = 0; i < m_bitmaps.size(); ++i) {
        const CBitmap32& b = m_bitmaps[i];
        // The last argument is a byte count, four per pixel: a 64 x 32 frame passes 8192.
        m_textures[i] = Texture_CreateFromData(b.width, b.height, b.pixels.data(),
                                               static_cast<int32_t>(b.pixels.size() * 4));
        if (m_preload) Texture_Preload(m_textures[i]);
    }
}

// Gives each bitmap a page entry covering its whole texture. Run it after
// CreateTexturesFromBitmaps, because the texture indexes are copied into the entries and would
// otherwise be stale or -1.
void CSprite::BuildOwnTexturePageEntries()
{
    if (PointsIntoData()) return;
    m_ownedEntries.clear();
    m_entries.clear();
    for (size_t i = 0; i < m_bitmaps.size(); ++i) {
        const CBitmap32& b = m_bitmaps[i];
        auto e = std::make_unique<TexturePageEntry>();
        const int16_t w = static_cast<int16_t>(b.width), h = static_cast<int16_t>(b.height);
        *e = TexturePageEntry{0, 0, w, h, 0, 0, w, h, w, h,
                              static_cast<int16_t>(i < m_textures.size() ? m_textures[i] : -1)};
        // The raw pointer stays valid when m_ownedEntries grows, as only the unique_ptr moves and
        // not the entry itself.
        m_entries.push_back(e.get());
        m_ownedEntries.push_back(std::move(e));
    }
    m_entriesOwned = !m_entries.empty();
}

bool CSprite::GrabBitmaps()
{
    if (m_kind != SPRITE_BITMAP) return false;
    // Frames collect in a local list and replace m_bitmaps only after all of them were read, so a
    // failure midway keeps the old bitmaps.
    std::vector<CBitmap32> frames;
    for (int32_t f = 0; f < m_frameCount; ++f) {
        const TexturePageEntry* e = FrameEntry(f);
        if (!e) return false;
        GRTexture* texture = Texture_GetGRTexture(e->texture);
        if (!texture || e->sourceWidth <= 0 || e->sourceHeight <= 0) return false;
        uint32_t* px = GR_Texture_ReadPixels(texture, e->sourceX, e->sourceY, e->sourceWidth, e->sourceHeight);
        if (!px) return false;
        // c = target width / source width, at least 1 (a page that holds the image larger than its full size
        // would otherwise divide by zero).
        int32_t c = std::max(1, e->targetWidth / std::max<int32_t>(1, e->sourceWidth));
        // Undoes the page's downscaling: a full width of 64 with target width 32 and source width
        // 16 gives c = 2 and a frame 32 wide.
        CBitmap32 frame(std::max(1, e->fullWidth / c), std::max(1, e->fullHeight / c));
        for (int32_t y = 0; y < e->sourceHeight; ++y)
            for (int32_t x = 0; x < e->sourceWidth; ++x) {
                // Puts trimmed pixels back at their offset in the frame, reduced by the same
                // factor: targetX 6 with c = 2 starts at column 3. Pixels falling outside the
                // frame are dropped.
                int32_t dx = e->targetX / c + x, dy = e->targetY / c + y;
                if (dx >= 0 && dy >= 0 && dx < frame.width && dy < frame.height)
                    frame.At(dx, dy) = px[size_t(y) * e->sourceWidth + x];
            }
        // The pixel buffer belongs to this method once read, so it is released for each frame.
        MemoryManager_Free(px);
        frames.push_back(std::move(frame));
    }
    m_bitmaps = std::move(frames);
    return true;
}

void CSprite::ComputeBoundingBox()
{
    // Done before the early returns, so the radius is refreshed even when the box is set by hand.
    ComputeCullRadius();
    if (m_bboxMode == BBOX_MANUAL) return;
    // For an opaque sprite in automatic mode this is a fallback: the pixel scan below replaces it
    // when bitmaps are available.
    if (!m_transparent || m_bboxMode == BBOX_FULL) {
        m_bboxLeft = m_bboxTop = 0;
        m_bboxRight = m_width - 1;
        m_bboxBottom = m_height - 1;
    }
    if (m_frameCount == 0) {
        m_bboxLeft = m_bboxTop = m_bboxRight = m_bboxBottom = 0;
    }
    // A vector sprite takes the box stored with its data, with fractions cut off toward zero, and
    // overrides the full-frame box too.
    if (m_kind == SPRITE_VECTOR && m_vector) {
        m_bboxLeft = static_cast<int32_t>(m_vector->left);
        m_bboxRight = static_cast<int32_t>(m_vector->right);
        m_bboxTop = static_cast<int32_t>(m_vector->top);
        m_bboxBottom = static_cast<int32_t>(m_vector->bottom);
        return;
    }
    if (m_bboxMode == BBOX_FULL) return;
    // A sprite without bitmaps reads them back from its pages here and keeps them. If that fails,
    // the box set so far stands.
    if (m_bitmaps.empty() && !GrabBitmaps()) return;
    if (m_bitmaps.empty()) return;
    // Starts inside out, so the first frame with opaque pixels sets all four sides and later ones
    // can only widen the box.
    int32_t l = m_width - 1, t = m_height - 1, r = 0, b = 0;
    for (const CBitmap32& frame : m_bitmaps) {
        int32_t fl, ft, fr, fb;
        if (!frame.OpaqueBounds(&fl, &ft, &fr, &fb)) continue;
        l = std::min(l, fl);
        t = std::min(t, ft);
        r = std::max(r, fr);
        b = std::max(b, fb);
    }
    m_bboxLeft = l;
    m_bboxTop = t;
    m_bboxRight = r;
    m_bboxBottom = b;
}

void CSprite::BuildPreciseMasks()
{
    m_masks.clear();
    m_masksExpanded = false;
    // Old masks are dropped even when no new ones are made. Sprites in the data image rely on
    // their packed masks, which FrameMask expands.
    if (!m_precise || !m_transparent || m_frameCount == 0 || m_kind != SPRITE_BITMAP || PointsIntoData()) return;
    for (const CBitmap32& frame : m_bitmaps) {
        // The mask has the sprite's size, not the bitmap's; pixels beyond a smaller bitmap stay 0,
        // not solid.
        std::vector<uint8_t> mask(size_t(m_width) * size_t(m_height), 0);
        // Alpha is the top byte of a pixel, and any value above 0 counts as solid.
        for (int32_t y = 0; y < std::min(m_height, frame.height); ++y)
            for (int32_t x = 0; x < std::min(m_width, frame.width); ++x)
                mask[size_t(y) * m_width + x] = (frame.At(x, y) >> 24) ? 1 : 0;
        m_masks.push_back(std::move(mask));
    }
    m_masksExpanded = true;
}

const uint8_t* CSprite::FrameMask(int32_t frame)
{
    if (m_frameCount <= 0) return nullptr;
    // The first call expands all packed masks at once, one byte per pixel, and later calls reuse
    // them. The returned pointer is good until m_masks is cleared or rebuilt.
    if (!m_masksExpanded && m_packedMasks != nullptr && m_dataMaskCount > 0) {
        const int32_t rowBytes = (m_width + 7) / 8;
        const int64_t one = PackedMaskSize(m_width, m_height);
        for (int32_t m = 0; m < m_dataMaskCount; ++m) {
            const uint8_t* packed = m_packedMasks + one * m;
            std::vector<uint8_t> mask(size_t(m_width) * size_t(m_height), 0);
            // The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1 of the row,
            // shifted right by 7 - 2 = 5.
            for (int32_t y = 0; y < m_height; ++y)
                for (int32_t x = 0; x < m_width; ++x)
                    mask[size_t(y) * m_width + x] = (packed[size_t(y) * rowBytes + x / 8] >> (7 - x % 8)) & 1;
            m_masks.push_back(std::move(mask));
        }
        m_masksExpanded = true;
    }
    if (m_masks.empty()) return nullptr;
    int32_t f = frame % m_frameCount;
    // The remainder of a negative number is negative in C++: frame -1 of 4 becomes 3.
    if (f < 0) f += m_frameCount;
    // A shared mask, or a frame that has no mask of its own, falls back to the first.
    if (!m_masksPerFrame || f >= static_cast<int32_t>(m_masks.size())) f = 0;
    return m_masks[static_cast<size_t>(f)].data();
}

// Wraps the frame number in both directions. Null can still come back, for a sprite without
// entries or for a frame whose offset was zero.
TexturePageEntry* CSprite::FrameEntry(int32_t frame) const
{
    if (m_frameCount <= 0 || m_entries.empty()) return nullptr;
    int32_t f = frame % m_frameCount;
    if (f < 0) f += m_frameCount;
    return f < static_cast<int32_t>(m_entries.size()) ? m_entries[static_cast<size_t>(f)] : nullptr;
}

TextureHandle CSprite::GetTexture(int32_t frame) const
{
    if (m_kind == SPRITE_VECTOR || m_frameCount <= 0) return -1;
    int32_t f = frame % m_frameCount;
    if (f < 0) f += m_frameCount;
    // Page entries take precedence over plain textures; a null entry gives -1 and does not fall
    // back to m_textures.
    if (!m_entries.empty()) {
        const TexturePageEntry* e = f < static_cast<int32_t>(m_entries.size()) ? m_entries[size_t(f)] : nullptr;
        return e ? TextureHandle_FromEntry(e) : -1;
    }
    return f < static_cast<int32_t>(m_textures.size()) ? m_textures[size_t(f)] : -1;
}

void CSprite::GetScaledBBox(float xs, float ys, int32_t* outL, int32_t* outT, int32_t* outR, int32_t* outB) const
{
    const float ax = std::fabs(xs), ay = std::fabs(ys);
    // The stored right and bottom are inclusive. One is added so that scaling works on edges, and
    // taken off again at the end.
    const int32_t R = m_bboxRight + 1, B = m_bboxBottom + 1;
    int32_t l, t, r, b;
    // Without nine-slice both edges scale about the origin: left 0, right 31, origin 8 and scale 2
    // give -16 and 48, returned as -16 to 47.
    if (!NineSliceEnabled()) {
        l = static_cast<int32_t>((m_bboxLeft - m_xorigin) * ax);
        t = static_cast<int32_t>((m_bboxTop - m_yorigin) * ay);
        r = static_cast<int32_t>((R - m_xorigin) * ax);
        b = static_cast<int32_t>((B - m_yorigin) * ay);
    } else {
        const float SW = m_width * ax, SH = m_height * ay;
        // A box covering the whole frame covers the whole scaled area, so it needs no mapping
        // through the slices.
        if (m_bboxLeft == 0 && m_bboxTop == 0 && R == m_width && B == m_height) {
            l = 0;
            t = 0;
            r = static_cast<int32_t>(SW);
            b = static_cast<int32_t>(SH);
        } else {
            // Maps an edge as nine-slice drawing does: borders keep their size and the middle
            // takes the rest. With size 32, borders of 8 and scaled width 64 the middle is 48
            // wide, so v = 16 gives 8 / 16 * 48 + 8 = 32, and v = 28 gives 28 - 24 + 48 + 8 = 60.
            auto map = [](float v, float nl, float nr, float size, float scaled) {
                float stretch;
                // When the target is narrower than the near border, that border is cut to fit and
                // nothing is left for the middle.
                if (nl > scaled) {
                    nl = scaled;
                    stretch = 0;
                } else {
                    stretch = nl + nr <= scaled ? scaled - (nl + nr) : 0;
                }
                float out;
                if (v <= nl)
                    out = v;
                else if (v < size - nr)
                    out = (size - nr - nl) != 0 ? (v - nl) / (size - nr - nl) * stretch + nl : nl;
                else
                    out = v - (size - nr) + stretch + nl;
                // Truncated to whole pixels and capped, so an edge cannot pass the far side when
                // the borders do not fit.
                return std::min(static_cast<float>(static_cast<int32_t>(out)), scaled);
            };
            const CNineSliceData& n = *m_nineSlice;
            l = static_cast<int32_t>(map(static_cast<float>(m_bboxLeft), n.left, n.right, m_width, SW));
            r = static_cast<int32_t>(map(static_cast<float>(R), n.left, n.right, m_width, SW));
            t = static_cast<int32_t>(map(static_cast<float>(m_bboxTop), n.top, n.bottom, m_height, SH));
            b = static_cast<int32_t>(map(static_cast<float>(B), n.top, n.bottom, m_height, SH));
        }
        // The mapped edges count from the frame's top left corner, so the scaled origin is
        // subtracted afterwards.
        const int32_t ox = static_cast<int32_t>(m_xorigin * ax), oy = static_cast<int32_t>(m_yorigin * ay);
        l -= ox;
        r -= ox;
        t -= oy;
        b -= oy;
    }
    if (xs < 0) {
        l = -l;
        r = -r;
    }
    if (ys < 0) {
        t = -t;
        b = -b;
    }
    // Negating for a mirrored scale reverses the edges: -16 and 48 become 16 and -48, which swap
    // to -48 and 16 and are returned as -48 to 15.
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    *outL = l;
    *outT = t;
    *outR = r - 1;
    *outB = b - 1;
}

void CSprite::GetFrameRect(int32_t frame, int32_t out[4]) const
{
    out[0] = out[1] = out[2] = out[3] = 0;
    // Frame numbers are not wrapped here, unlike in FrameEntry; one out of range leaves the
    // rectangle all zero.
    if (frame < 0 || frame >= m_frameCount) return;
    if (m_kind == SPRITE_VECTOR && m_vector && static_cast<size_t>(frame) < m_vector->frames.size()) {
        const VectorFrame& f = m_vector->frames[static_cast<size_t>(frame)];
        out[0] = static_cast<int32_t>(f.left);
        out[1] = static_cast<int32_t>(f.top);
        out[2] = static_cast<int32_t>(f.right);
        out[3] = static_cast<int32_t>(f.bottom);
        return;
    }
    if (!m_entries.empty()) {
        const TexturePageEntry* e = m_entries[static_cast<size_t>(frame)];
        if (!e) return;
        out[0] = e->targetX;
        out[1] = e->targetY;
        out[2] = e->targetX + e->sourceWidth;
        out[3] = e->targetY + e->sourceHeight;
        return;
    }
    if (frame < static_cast<int32_t>(m_bitmaps.size())) {
        int32_t l, t, r, b;
        if (m_bitmaps[size_t(frame)].OpaqueBounds(&l, &t, &r, &b)) {
            out[0] = l;
            out[1] = t;
            out[2] = r;
            out[3] = b;
        }
    }
}

void CSprite::SetBBox(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    // In the other modes the box is derived by ComputeBoundingBox, so given values are ignored.
    if (m_bboxMode != BBOX_MANUAL) return;
    m_bboxLeft = left;
    m_bboxTop = top;
    m_bboxRight = right;
    m_bboxBottom = bottom;
}

void CSprite::SetBBoxMode(int32_t mode)
{
    if (mode < 0 || mode > 2 || mode == m_bboxMode) return;
    m_bboxMode = mode;
    // Switching to manual mode keeps the current box as the starting point, because the
    // recalculation returns early in that mode.
    ComputeBoundingBox();
}

void CSprite::SetFrames(std::vector<CBitmap32> frames)
{
    m_bitmaps = std::move(frames);
    m_frameCount = static_cast<int32_t>(m_bitmaps.size());
    AfterFrameChange();
}

void CSprite::AfterFrameChange()
{
    // Textures come first because the page entries copy their indexes.
    CreateTexturesFromBitmaps();
    BuildOwnTexturePageEntries();
    ComputeBoundingBox();
    BuildPreciseMasks();
}

bool CSprite::LoadFromImage(const uint32_t* pixels, int32_t width, int32_t height, int32_t frameCount, bool precise,
                            bool removeBackground, bool smooth, int32_t xorigin, int32_t yorigin, bool keepAlpha)
{
    // Arguments are checked before Free, so a bad call leaves the sprite as it was.
    if (!pixels || width <= 0 || height <= 0) return false;
    std::string name = m_name;
    int32_t index = m_index;
    Free();
    m_name = name;
    m_index = index;
    m_transparent = removeBackground;
    m_smooth = smooth;
    if (frameCount <= 0) frameCount = 1;
    // A strip holds no more frames than the image has columns: a frame is at least one pixel wide, and a count
    // that a script controls never sizes the frame list beyond the image.
    if (frameCount > width) frameCount = width;
    const CBitmap32 whole = CBitmap32(pixels, width, height).Converted(removeBackground, smooth, keepAlpha);
    // Integer division: a strip 100 wide with 3 frames gives frames of 33 columns, and the last
    // column goes unused.
    const int32_t frameWidth = width / frameCount;
    std::vector<CBitmap32> frames;
    frames.reserve(static_cast<size_t>(frameCount));
    for (int32_t i = 0; i < frameCount; ++i)
        frames.push_back(whole.Part(i * frameWidth, 0, frameWidth, height));
    // Size, box mode and the precise flag must be set before SetFrames, which derives the box,
    // cull radius and masks from them.
    m_width = frameWidth;
    m_height = height;
    m_bboxMode = BBOX_AUTOMATIC;
    m_preload = true;
    m_precise = precise;
    m_xorigin = xorigin;
    m_yorigin = yorigin;
    SetFrames(std::move(frames));
    return true;
}

bool CSprite::LoadSkeletonFile(const char* path)
{
    // Loaded into a local object first, so a missing or invalid file leaves the current sprite
    // intact.
    auto skeleton = std::make_unique<CSkeletonSprite>();
    if (!skeleton->LoadFromFile(path) || !skeleton->IsValid()) return false;
    const std::string name = m_name;
    const int32_t index = m_index;
    Free();
    m_name = name;
    m_index = index;
    m_kind = SPRITE_SKELETON;
    m_skeleton = std::move(skeleton);
    // The same open-ended count that LoadFromData gives a skeleton.
    m_frameCount = 2147483647;
    return true;
}

void CSprite::AssignFrom(const CSprite& other)
{
    // Copying onto itself would free the frames before they could be read.
    if (&other == this || other.m_kind != SPRITE_BITMAP) return;
    std::string name = m_name;
    int32_t index = m_index;
    Free();
    m_name = name;
    m_index = index;
    m_width = other.m_width;
    m_height = other.m_height;
    m_bboxLeft = other.m_bboxLeft;
    m_bboxTop = other.m_bboxTop;
    m_bboxRight = other.m_bboxRight;
    m_bboxBottom = other.m_bboxBottom;
    m_transparent = other.m_transparent;
    m_smooth = other.m_smooth;
    m_preload = other.m_preload;
    m_bboxMode = other.m_bboxMode;
    m_precise = other.m_precise;
    m_xorigin = other.m_xorigin;
    m_yorigin = other.m_yorigin;
    m_frameCount = other.m_frameCount;
    m_cullRadius = other.m_cullRadius;
    // The pointers into the data image are shared, not cloned. They must be set before the calls
    // below, which test PointsIntoData and then leave a data sprite alone.
    if (other.PointsIntoData()) {
        m_entries = other.m_entries;
    }
    m_bitmaps = other.m_bitmaps;
    CreateTexturesFromBitmaps();
    // Owned entries are rebuilt, since copying the pointers would tie this sprite to the lifetime
    // of the other.
    if (other.m_entries.empty() || other.m_entriesOwned) BuildOwnTexturePageEntries();
    BuildPreciseMasks();
    if (other.m_nineSlice) {
        auto* slice = new CNineSliceData();
        // A separate settings object, so that later changes to one sprite's slices do not show in
        // the other.
        slice->CopySettings(*other.m_nineSlice);
        SetNineSlice(slice);
    }
}
