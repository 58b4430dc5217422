// Vector sprites as sprites: their data read from a sprite record or a vector file, and the size, box, origin,
// masks and cull radius that follow from it.
#include "graphics/Sprite.h"

#include "graphics/VectorSprite.h"
#include "io/LoadSave.h"

#include <algorithm>
#include <cmath>

// The parsed data stays in a local until it proves readable, so input that fails leaves the sprite
// and its old vector data as they were. With fromRecord the sprite's own precise flag and box mode
// are kept; otherwise they are set here from what the data holds.
bool CSprite::LoadVectorData(const uint8_t* data, size_t size, int32_t xorigin, int32_t yorigin, bool fromRecord)
{
    if (data == nullptr || size == 0) return false;
    auto vector = std::make_unique<VectorSpriteData>();
    if (!VectorData_Parse(data, size, vector.get(), nullptr)) return false;
    FreeVectorData();
    // Set after FreeVectorData, which clears this flag.
    m_vectorFromData = fromRecord;
    VectorSpriteData& v = *vector;
    if (!v.masks.empty()) {
        m_width = v.width;
        m_height = v.height;
        if (!fromRecord) m_precise = true;
        if (m_precise) {
            m_masks = v.masks;
            m_masksExpanded = true;
            // True when the counts agree, e.g. 4 masks for 4 frames.
            m_masksPerFrame = static_cast<int32_t>(v.masks.size()) == v.frameCount;
            m_packedMasks = nullptr;
            m_dataMaskCount = 0;
        }
    } else {
        m_width = static_cast<int32_t>(v.right);
        m_height = static_cast<int32_t>(v.bottom);
        if (!fromRecord) m_precise = false;
    }
    if (!fromRecord) {
        m_preload = true;
        m_bboxMode = BBOX_AUTOMATIC;
    }
    if (!fromRecord || m_precise) {
        m_bboxLeft = static_cast<int32_t>(v.left);
        m_bboxRight = static_cast<int32_t>(v.right);
        m_bboxTop = static_cast<int32_t>(v.top);
        m_bboxBottom = static_cast<int32_t>(v.bottom);
        m_xorigin = xorigin;
        m_yorigin = yorigin;
    }
    m_frameCount = v.frameCount;
    m_transparent = true;
    float radius = 0;
    const float xs[2] = {static_cast<float>(m_bboxLeft), static_cast<float>(m_bboxRight)};
    const float ys[2] = {static_cast<float>(m_bboxTop), static_cast<float>(m_bboxBottom)};
    for (float x : xs)
        for (float y : ys)
            radius = std::max(radius, std::sqrt((x - m_xorigin) * (x - m_xorigin) + (y - m_yorigin) * (y - m_yorigin)));
    // Distance from the origin to the farthest box corner, cut to a whole number: a box from (0,
    // 0) to (30, 40) with its origin at (0, 0) gives 50.
    m_cullRadius = static_cast<int32_t>(radius);
    m_vector = std::move(vector);
    return true;
}

// The save area is tried first; the bundle serves when the file is absent there or cannot be read.
// The kind changes only once the data has loaded.
bool CSprite::LoadVectorFile(const char* path, int32_t xorigin, int32_t yorigin)
{
    std::vector<uint8_t> data;
    if (!(LoadSave_ExistsInSaveArea(path) && LoadSave_ReadSaveFile(path, data)) &&
        !(LoadSave_ExistsInBundle(path) && LoadSave_ReadBundleFile(path, data)))
        return false;
    if (!LoadVectorData(data.data(), data.size(), xorigin, yorigin, false)) return false;
    m_kind = SPRITE_VECTOR;
    return true;
}

void CSprite::FreeVectorData()
{
    m_vector.reset();
    m_vectorFromData = false;
}
