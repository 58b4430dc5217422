// The nine-slice settings object and the sprite's proxy that keeps it alive for the collector.
#include "graphics/NineSlice.h"

#include "core/GCHeap.h"
#include "core/GCObjectContainer.h"
#include "core/RValue.h"
#include "graphics/NineSliceProperties.h"
#include "graphics/Sprite.h"

namespace {

// Filled by the first CNineSliceData constructed and shared by later ones; null means it has to be
// made.
ZBObjectBase* g_nineSlicePrototype = nullptr;

} // namespace

void NineSlice_ForgetPrototype()
{
    g_nineSlicePrototype = nullptr;
}

CNineSliceData::CNineSliceData() : ZBObjectBase(0, KIND_UNSET)
{
    m_kind = OBJECT_KIND_NINESLICE;
    GC_RegisterObject(this);
    int count = 0;
    const NativeClassMember* members = NineSlice_PropertyMembers(&count);
    InitNativeClass(&g_nineSlicePrototype, "NineSlice", "NineSlicePrototype", members, count);
}

CNineSliceData::~CNineSliceData() = default;

void CNineSliceData::Free(bool recycle)
{
    FreeVariables(recycle, nullptr);
    delete this;
}

void CNineSliceData::ThreadFree(bool recycle, GCReleaseRecord* record)
{
    FreeVariables(recycle, record);
    delete this;
}

void CNineSliceData::CopySettings(const CNineSliceData& other)
{
    left = other.left;
    top = other.top;
    right = other.right;
    bottom = other.bottom;
    enabled = other.enabled;
    for (int i = 0; i < 5; ++i)
        tileModes[i] = other.tileModes[i];
    // The cached triangles are not copied, since they were cut from the other sprite's frame; the
    // flag makes the next tiled draw build its own.
    geometry.dirty = true;
}

Sprite_GCProxy::Sprite_GCProxy(CSprite* sprite) : ZBObjectBase(0, KIND_UNSET), m_sprite(sprite)
{
    GC_RegisterObject(this);
    m_kind = OBJECT_KIND_CONTAINER;
    GCObjectContainer_Add(this);
}

Sprite_GCProxy::~Sprite_GCProxy() = default;

bool Sprite_GCProxy::Mark(uint32_t* liveBits, int32_t bitCount)
{
    const bool reached = ZBObjectBase::Mark(liveBits, bitCount);
    // The settings are queued only when this proxy was itself reached; a detached proxy has a null
    // sprite and marks nothing further.
    if (reached && m_sprite != nullptr && m_sprite->m_nineSlice != nullptr) GC_PushGrey(m_sprite->m_nineSlice, false);
    return reached;
}

void Sprite_GCProxy::Free(bool recycle)
{
    FreeVariables(recycle, nullptr);
    delete this;
}

void Sprite_GCProxy::ThreadFree(bool recycle, GCReleaseRecord* record)
{
    FreeVariables(recycle, record);
    delete this;
}

void CSprite::SetNineSlice(CNineSliceData* data)
{
    m_nineSlice = data;
    if (data != nullptr) {
        if (m_nineSliceProxy == nullptr) m_nineSliceProxy = new Sprite_GCProxy(this);
        // Marking follows the proxy, so the collector has to be told that it now leads to this
        // object; otherwise a collection already past the proxy could free the new settings.
        GC_WriteBarrier(m_nineSliceProxy, data);
        return;
    }
    if (m_nineSliceProxy != nullptr) {
        // The proxy outlives this call until the collector frees it, so its pointer is cleared
        // first: marking it later must not reach a sprite that may be gone.
        m_nineSliceProxy->m_sprite = nullptr;
        GCObjectContainer_Remove(m_nineSliceProxy);
        m_nineSliceProxy = nullptr;
    }
}

bool CSprite::NineSliceEnabled() const
{
    return m_nineSlice != nullptr && m_nineSlice->enabled;
}
