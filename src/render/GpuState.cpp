/*
 * Moves numbers between the wanted states of RenderStateManager and script-side forms: ds_map
 * entries, blend-mode numbers, fog settings and a colour mask. Two key tables drive both
 * directions of the map exchange, so export writes the same names that import looks up. States are
 * held as 32-bit words, and a float state keeps its bit pattern, which is converted on the way in
 * and out. Export and import hold the ds lock while they use the map.
 */
#include "render/GpuState.h"

#include "library/DsMap.h"
#include "library/DsTables.h"
#include "library/LibraryServices.h"
#include "render/RenderStateManager.h"
#include "render/TextureTable.h"
#include "render/VertexBuilder.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Render keys are matched as whole strings, so "srcblend" and "srcblendalpha" cannot be confused.
// The flag is true only for the two fog distances, whose words are float bits.
const GpuStateKey kRenderKeys[GpuState_RenderKeyCount] = {
    {"blendenable", RS_AlphaBlendEnable, false},
    {"ztestenable", RS_ZEnable, false},
    {"zfunc", RS_ZFunc, false},
    {"zwriteenable", RS_ZWriteEnable, false},
    {"fogenable", RS_FogEnable, false},
    {"fogcolor", RS_FogColor, false},
    {"fogstart", RS_FogStart, true},
    {"fogend", RS_FogEnd, true},
    {"cullmode", RS_CullMode, false},
    {"srcblend", RS_SrcBlend, false},
    {"destblend", RS_DestBlend, false},
    {"srcblendalpha", RS_SrcBlendAlpha, false},
    {"destblendalpha", RS_DestBlendAlpha, false},
    {"sepalphaenable", RS_SeparateAlphaBlendEnable, false},
    {"colorwriteenable", RS_ColorWriteEnable, false},
    {"alphatestenable", RS_AlphaTestEnable, false},
    {"alphatestref", RS_AlphaRef, false},
    {"alphatestfunc", RS_AlphaFunc, false},
};

// These are prefixes: the stage number follows directly, as in "addressu3". No prefix here begins
// another one, which lets ApplyEntry stop at the first match; a new key must keep that true.
const GpuStateKey kSamplerKeys[GpuState_SamplerKeyCount] = {
    {"magfilter", SS_MagFilter, false}, {"minfilter", SS_MinFilter, false}, {"mipfilter", SS_MipFilter, false},
    {"addressu", SS_AddressU, false},   {"addressv", SS_AddressV, false},   {"mipmip", SS_MinMip, true},
    {"maxmip", SS_MaxMip, true},        {"mipbias", SS_MipBias, true},      {"maxaniso", SS_MaxAniso, false},
    {"mipenable", SS_MipEnable, false},
};

// The value of a map entry as a number; false for values that are not numbers.
bool NumberOf(const RValue* v, double* out)
{
    // Booleans are read from the same field as reals. Strings, arrays and other kinds end in the
    // default case, and the caller then skips the entry.
    switch (RValue_Kind(v)) {
    case KIND_REAL:
    case KIND_BOOL:
        *out = v->real;
        return true;
    case KIND_INT32:
        *out = v->v32;
        return true;
    case KIND_INT64:
        *out = static_cast<double>(v->v64);
        return true;
    default:
        return false;
    }
}

// A state value from a number: the float's bits for float states, else the low 32 bits of
// the integer (so exported unsigned values such as a fog colour with alpha read back whole).
uint32_t StateValue(double number, bool isFloat)
{
    // For a float state, 1.0 becomes 0x3F800000, not the integer 1.
    if (isFloat) return GpuState_FloatBits(static_cast<float>(number));
    // Going through 64 bits keeps values above the signed 32-bit range: 4278190335 becomes
    // 0xFF0000FF.
    return static_cast<uint32_t>(Real_ToInt64(number));
}

// Inverse of StateValue. The word is widened as unsigned, so 0xFF0000FF is exported as 4278190335
// and not as a negative number.
double ExportValue(uint32_t bits, bool isFloat)
{
    return isFloat ? static_cast<double>(GpuState_AsFloat(bits)) : static_cast<double>(bits);
}

// The stage of a sampler key: the decimal digits after the prefix, -1 when there are none or
// anything else follows.
int32_t StageOf(const char* digits)
{
    // Without this test a bare "magfilter" would skip the loop and count as stage 0.
    if (*digits < '0' || *digits > '9') return -1;
    int64_t stage = 0;
    for (; *digits; ++digits) {
        if (*digits < '0' || *digits > '9') return -1;
        stage = stage * 10 + (*digits - '0');
        // The clamped value is still one that ApplyEntry rejects, and a very long run of digits
        // cannot overflow.
        if (stage > SamplerStageCount) stage = SamplerStageCount; // out of range; keeps the number small
    }
    return static_cast<int32_t>(stage);
}

// Tries the render keys first, then the sampler prefixes. Unknown keys and stages outside the
// range change nothing and raise no error.
void ApplyEntry(const char* key, double number)
{
    for (const GpuStateKey& k : kRenderKeys) {
        if (std::strcmp(key, k.key) == 0) {
            RenderStateManager::SetRenderState(k.state, StateValue(number, k.isFloat));
            return;
        }
    }
    for (const GpuStateKey& k : kSamplerKeys) {
        size_t n = std::strlen(k.key);
        if (std::strncmp(key, k.key, n) != 0) continue;
        int32_t stage = StageOf(key + n);
        if (stage >= 0 && stage < SamplerStageCount)
            RenderStateManager::SetSamplerState(static_cast<uint32_t>(stage), static_cast<uint32_t>(k.state),
                                                StateValue(number, k.isFloat));
        // Reached after a prefix match even when the stage was refused, since no other prefix
        // could fit this key.
        return;
    }
}

} // namespace

const GpuStateKey* GpuState_RenderKeys()
{
    return kRenderKeys;
}

const GpuStateKey* GpuState_SamplerKeys()
{
    return kSamplerKeys;
}

float GpuState_AsFloat(uint32_t bits)
{
    float f;
    // Copying the bytes reinterprets the word without breaking the aliasing rules, as a pointer
    // cast would.
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

uint32_t GpuState_FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

int32_t GpuState_GetBlendMode()
{
    uint32_t s = RenderStateManager::GetRenderState(RS_SrcBlend);
    uint32_t d = RenderStateManager::GetRenderState(RS_DestBlend);
    uint32_t sa = RenderStateManager::GetRenderState(RS_SrcBlendAlpha);
    uint32_t da = RenderStateManager::GetRenderState(RS_DestBlendAlpha);
    // A mode needs equal colour and alpha factors. Factors 5, 6 for colour with 1, 6 for alpha
    // give -1, although the colour pair alone would be mode 0.
    if (s != sa || d != da) return -1;
    // These four pairs must stay in step with those GpuState_SetBlendMode writes, or a mode set
    // there would not read back.
    if (s == 1 && d == 4) return 3;
    if (s == 5 && d == 2) return 1;
    if (s == 5 && d == 4) return 2;
    if (s == 5 && d == 6) return 0;
    return -1;
}

void GpuState_SetBlendMode(int32_t mode)
{
    // The defaults are mode 0, and the cases replace only what differs: mode 1 ends as 5, 2 and
    // mode 3 as 1, 4.
    uint32_t src = 5, dest = 6;
    switch (mode) {
    case 1:
        dest = 2;
        break;
    case 2:
        dest = 4;
        break;
    case 3:
        src = 1;
        dest = 4;
        break;
    default:
        break;
    }
    GpuState_SetBlendModeExt(src, dest);
}

void GpuState_SetBlendModeExt(uint32_t src, uint32_t dest)
{
    RenderStateManager::SetRenderState(RS_SrcBlend, src);
    RenderStateManager::SetRenderState(RS_DestBlend, dest);
    // The alpha factors are written although separate alpha is off, because GpuState_GetBlendMode
    // compares them with the colour factors.
    RenderStateManager::SetRenderState(RS_SrcBlendAlpha, src);
    RenderStateManager::SetRenderState(RS_DestBlendAlpha, dest);
    RenderStateManager::SetRenderState(RS_SeparateAlphaBlendEnable, 0);
}

void GpuState_SetBlendModeExtSepAlpha(uint32_t src, uint32_t dest, uint32_t srcAlpha, uint32_t destAlpha)
{
    RenderStateManager::SetRenderState(RS_SrcBlend, src);
    RenderStateManager::SetRenderState(RS_DestBlend, dest);
    RenderStateManager::SetRenderState(RS_SrcBlendAlpha, srcAlpha);
    RenderStateManager::SetRenderState(RS_DestBlendAlpha, destAlpha);
    RenderStateManager::SetRenderState(RS_SeparateAlphaBlendEnable, 1);
}

void GpuState_SetFog(bool enable, uint32_t colour, float start, float end)
{
    RenderStateManager::SetRenderState(RS_FogEnable, enable ? 1u : 0u);
    if (!enable) return;
    // The caller's top byte is dropped and replaced: 0x000000FF and 0x800000FF are both stored as
    // 0xFF0000FF.
    RenderStateManager::SetRenderState(RS_FogColor, (colour & 0xFFFFFFu) | 0xFF000000u);
    RenderStateManager::SetRenderState(RS_FogStart, GpuState_FloatBits(start));
    RenderStateManager::SetRenderState(RS_FogEnd, GpuState_FloatBits(end));
}

void GpuState_SetColourWriteEnable(bool red, bool green, bool blue, bool alpha)
{
    // Bits 0 to 3 stand for red, green, blue and alpha, so red and alpha alone give 9.
    uint32_t mask = (red ? 1u : 0u) | (green ? 2u : 0u) | (blue ? 4u : 0u) | (alpha ? 8u : 0u);
    RenderStateManager::SetRenderState(RS_ColorWriteEnable, mask);
}

int32_t GpuState_ExportToMap()
{
    DS_Lock lock;
    int32_t index = DsMap_CreateWithPairs(0);
    CDS_Map* map = DsMap_Get(index);
    // The map has just been created, yet the lookup may still give null; the caller then gets -1
    // instead of an index.
    if (map == nullptr) return -1;
    for (const GpuStateKey& k : kRenderKeys)
        map->AddEntry(k.key, ExportValue(RenderStateManager::GetRenderState(static_cast<uint32_t>(k.state)), k.isFloat),
                      nullptr);
    char key[32];
    for (const GpuStateKey& k : kSamplerKeys) {
        for (int stage = 0; stage < SamplerStageCount; ++stage) {
            // Builds the form StageOf parses again. The longest prefix has 9 characters, so the
            // buffer has ample room for the stage digits.
            std::snprintf(key, sizeof key, "%s%d", k.key, stage);
            uint32_t bits =
                RenderStateManager::GetSamplerState(static_cast<uint32_t>(stage), static_cast<uint32_t>(k.state));
            map->AddEntry(key, ExportValue(bits, k.isFloat), nullptr);
        }
    }
    return index;
}

bool GpuState_ImportFromMap(int32_t mapIndex)
{
    DS_Lock lock;
    CDS_Map* map = DsMap_Get(mapIndex);
    if (map == nullptr) return false;
    // Only states named in the map are written, so a map with a single entry changes one state and
    // leaves the others as they were.
    map->ForEachEntry([](const RValue* key, const RValue* value) {
        // The text is checked here because ApplyEntry hands it straight to the string comparisons.
        if (RValue_Kind(key) != KIND_STRING || key->str == nullptr || key->str->m_text == nullptr) return;
        double number = 0;
        if (!NumberOf(value, &number)) return;
        ApplyEntry(key->str->m_text, number);
    });
    return true;
}

void GpuState_FlushTextures()
{
    // Vertices still waiting in the batch may use textures that are about to be dropped, so they
    // are drawn first.
    VertexBuilder_Flush();
    Texture_FlushAll(false);
    const LibraryDataFlags& flags = Library_DataFlags();
    const LibraryServices& services = Library_Services();
    if (flags.newerTool && !flags.quiet && services.Debug_AddMessage != nullptr)
        services.Debug_AddMessage(4, "Flushed all textures");
}
