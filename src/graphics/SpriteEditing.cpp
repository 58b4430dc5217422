// Changing the frames of a sprite at run time: frames added from bitmaps, frames merged from another sprite, a
// sprite rebuilt from one bitmap, alpha taken from another sprite, and frame bitmaps handed out. Each change
// ends with the four steps that rebuild textures, page entries, the bounding box and the masks.
#include "graphics/Sprite.h"

#include "core/RunTimeError.h"

void CSprite::DropDataEntries()
{
    m_ownedEntries.clear();
    m_entries.clear();
    m_entriesOwned = false;
}

void CSprite::AddFrameFromBitmap(const CBitmap32& bitmap, bool removeBackground, bool smooth, bool keepAlpha)
{
    if (bitmap.width <= 0 || bitmap.height <= 0) return;
    // A sprite whose frames lie in the data has no bitmaps to add to (its built-in refuses it first).
    if (m_frameCount > 0 && m_bitmaps.size() != static_cast<size_t>(m_frameCount)) return;
    if (m_frameCount == 0) {
        m_width = bitmap.width;
        m_height = bitmap.height;
    }
    DropDataEntries();
    m_bitmaps.push_back(bitmap.Converted(removeBackground, smooth, keepAlpha).Scaled(m_width, m_height));
    m_frameCount = static_cast<int32_t>(m_bitmaps.size());
    AfterFrameChange();
}

void CSprite::Merge(const CSprite& other)
{
    if (m_frameCount > 0 && m_bitmaps.size() != static_cast<size_t>(m_frameCount))
        VM_ThrowErrorText("sprite_merge() requires the destination sprite to have been duplicated");
    if (other.m_frameCount > 0 && other.m_bitmaps.size() != static_cast<size_t>(other.m_frameCount))
        VM_ThrowErrorText("sprite_merge() requires the source sprite to have been duplicated");
    if (other.m_frameCount == 0) return;
    if (m_frameCount == 0) {
        m_width = other.m_width;
        m_height = other.m_height;
    }
    // Copied before appending, so that a sprite can be merged with itself.
    const std::vector<CBitmap32> added = other.m_bitmaps;
    DropDataEntries();
    for (const CBitmap32& frame : added)
        m_bitmaps.push_back(frame.Scaled(m_width, m_height));
    m_frameCount = static_cast<int32_t>(m_bitmaps.size());
    AfterFrameChange();
}

void CSprite::CreateFromBitmap(const CBitmap32& bitmap, bool precise, bool transparent, bool smooth, bool preload,
                               int32_t xorigin, int32_t yorigin, bool keepAlpha)
{
    const std::string name = m_name;
    const int32_t index = m_index;
    Free();
    m_name = name;
    m_index = index;
    if (bitmap.width <= 0 || bitmap.height <= 0) return;
    m_width = bitmap.width;
    m_height = bitmap.height;
    m_bboxMode = BBOX_AUTOMATIC;
    m_precise = precise;
    m_transparent = transparent;
    m_smooth = smooth;
    m_preload = preload;
    m_xorigin = xorigin;
    m_yorigin = yorigin;
    m_bitmaps.push_back(bitmap.Converted(transparent, smooth, keepAlpha));
    m_frameCount = 1;
    AfterFrameChange();
}

void CSprite::SetAlphaFromSprite(const CSprite& source)
{
    if (source.m_frameCount <= 0) return;
    if (PointsIntoData() || m_bitmaps.size() != static_cast<size_t>(m_frameCount))
        VM_ThrowErrorText("sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated");
    if (source.PointsIntoData() || source.m_bitmaps.size() != static_cast<size_t>(source.m_frameCount))
        VM_ThrowErrorText("sprite_set_alpha_from_sprite() requires the source sprite to have been duplicated");
    // The source's frames are read before any is changed, so that a sprite can take alpha from itself.
    const std::vector<CBitmap32> masks = source.m_bitmaps;
    for (size_t i = 0; i < m_bitmaps.size(); ++i)
        m_bitmaps[i].ApplyAlphaMask(masks[i % masks.size()]);
    CreateTexturesFromBitmaps();
    BuildOwnTexturePageEntries();
}

bool CSprite::GetFrameBitmap(int32_t frame, CBitmap32* out) const
{
    if (m_kind != SPRITE_BITMAP || frame < 0 || frame >= m_frameCount ||
        static_cast<size_t>(frame) >= m_bitmaps.size())
        return false;
    *out = m_bitmaps[static_cast<size_t>(frame)];
    return true;
}

int32_t CSprite::FrameTextureIndex(int32_t frame) const
{
    if (m_frameCount <= 0) return -1;
    if (const TexturePageEntry* entry = FrameEntry(frame)) return entry->texture;
    int32_t f = frame % m_frameCount;
    if (f < 0) f += m_frameCount;
    return static_cast<size_t>(f) < m_textures.size() ? m_textures[static_cast<size_t>(f)] : -1;
}
