/*
 * Builds vertex layouts element by element and keeps finished ones in a hash table keyed by id.
 * One format can be open at a time: VertexFormat_Begin creates it, VertexFormat_Append adds to it,
 * and VertexFormat_End gives it an id, stores it and builds its input elements. Lookups go through
 * a one-entry cache, which must be cleared when the format it points to goes away.
 */
#include "render/VertexFormat.h"

#include "core/Hash.h"
#include "render/VertexBuilder.h"

namespace {

Hash<VertexFormat, HashMixedBuckets>& Table()
{
    static Hash<VertexFormat, HashMixedBuckets> table(128);
    return table;
}

VertexFormat* g_cached = nullptr;
VertexFormat* g_open = nullptr;
// Bit for the next element; 0 means none can be added, because no format is open or 32 elements
// exist.
int32_t g_nextBit = 0;
int32_t g_counter = 0;

const char* const kUsageNames[] = {"INVALID",     "POSITION",     "COLOR", "NORMAL",  "TEXCOORD",
                                   "BLENDWEIGHT", "BLENDINDICES", "PSIZE", "TANGENT", "BINORMAL",
                                   "TESSFACTOR",  "POSITIONT",    "FOG",   "DEPTH",   "SAMPLE"};

} // namespace

int32_t VertexElementType_Size(int32_t type)
{
    switch (type) {
    case VET_Float1:
        return 4;
    case VET_Float2:
        return 8;
    case VET_Float3:
        return 12;
    case VET_Float4:
        return 16;
    case VET_Colour:
        return 4;
    case VET_UByte4:
        return 4;
    default:
        return 0;
    }
}

platform::gfx::Format VertexElementType_Format(int32_t type)
{
    using platform::gfx::Format;
    switch (type) {
    case VET_Float1:
        return Format::R32_Float;
    case VET_Float2:
        return Format::R32G32_Float;
    case VET_Float3:
        return Format::R32G32B32_Float;
    case VET_Float4:
        return Format::R32G32B32A32_Float;
    case VET_Colour:
        return Format::R8G8B8A8_Unorm;
    case VET_UByte4:
        return Format::R8G8B8A8_Uint;
    default:
        return Format::Unknown;
    }
}

const char* VertexUsage_Name(int32_t usage)
{
    return (usage >= 0 && usage <= VU_Sample) ? kUsageNames[usage] : kUsageNames[0];
}

void VertexFormat::AddElement(int32_t type, int32_t usage, int32_t bit)
{
    // Elements are packed without padding: a Float3 followed by a colour gives offsets 0 and 12
    // and a stride of 16.
    int32_t offset = 0;
    for (const VertexElement& e : elements)
        offset += VertexElementType_Size(e.type);
    elements.push_back({offset, type, usage, bit});
    elementCount = static_cast<int32_t>(elements.size());
    elementMask |= bit;
    stride = offset + VertexElementType_Size(type);
    // Position (1) and colour (2) give 2 | 4 = 6, which is VertexUsageMask_PositionColour.
    usageMask |= 1 << (usage & 31);
}

void VertexFormat::BuildInputElements()
{
    inputElements.clear();
    for (size_t i = 0; i < elements.size(); ++i) {
        const VertexElement& e = elements[i];
        // Counts earlier elements of the same usage, so two texture coordinates become TEXCOORD 0
        // and TEXCOORD 1.
        uint32_t index = 0;
        for (size_t j = 0; j < i; ++j)
            if (elements[j].usage == e.usage) ++index;
        platform::gfx::InputElementDesc d;
        d.semanticName = VertexUsage_Name(e.usage);
        d.semanticIndex = index;
        d.format = VertexElementType_Format(e.type);
        d.inputSlot = 0;
        d.alignedByteOffset = static_cast<uint32_t>(e.offset);
        inputElements.push_back(d);
    }
}

void VertexFormat::FreeInputElements()
{
    inputElements.clear();
}

VertexFormat* VertexFormat_Find(int32_t id)
{
    if (g_cached && g_cached->id == id) return g_cached;
    g_cached = Table().Find(id);
    return g_cached;
}

VertexFormat* VertexFormat_Open()
{
    return g_open;
}
int32_t VertexFormat_NextBit()
{
    return g_nextBit;
}

bool VertexFormat_Begin()
{
    if (g_open) return false;
    g_open = new VertexFormat();
    g_nextBit = 1;
    return true;
}

bool VertexFormat_Append(int32_t type, int32_t usage)
{
    if (!g_open || g_nextBit == 0) return false;
    g_open->AddElement(type, usage, g_nextBit);
    // Shifted as unsigned because the 32nd element uses the sign bit; the next shift gives 0,
    // which makes further appends fail.
    g_nextBit = static_cast<int32_t>(static_cast<uint32_t>(g_nextBit) << 1);
    return true;
}

int32_t VertexFormat_End()
{
    if (!g_open) return -1;
    VertexFormat* f = g_open;
    // The first format gets 0x1000000, the second 0x1000001.
    f->id = g_counter | VertexFormat_IdBit;
    ++g_counter;
    Table().Insert(f->id, f);
    f->BuildInputElements();
    g_open = nullptr;
    g_nextBit = 0;
    return f->id;
}

void VertexFormat_Delete(uint32_t id)
{
    // Must come before the removal because pending vertices may still use this format; it runs for
    // an unknown id too.
    VertexBuilder_Flush();
    int32_t key = static_cast<int32_t>(id);
    VertexFormat* f = Table().Find(key);
    if (!f) return;
    f->FreeInputElements();
    if (g_cached == f) g_cached = nullptr;
    Table().Delete(key);
    delete f;
}

void VertexFormat_FreeAll()
{
    Table().Clear();
    g_cached = nullptr;
    delete g_open;
    g_open = nullptr;
    g_nextBit = 0;
}
