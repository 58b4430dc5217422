// The shader table read from the SHDR chunk, shader selection and the uniform writers.
#include "render/Shaders.h"

#include "core/RunTimeError.h"
#include "datafile/ChunkReading.h"
#include "render/GRDevice.h"
#include "render/GRStateManager.h"
#include "render/Lights.h"
#include "render/MatrixStore.h"
#include "render/RenderLog.h"
#include "render/VertexBuilder.h"

#include <cstring>
#include <memory>

using namespace platform::gfx;

namespace {

// Each shader has its own allocation, so the raw CShader pointers held in ShaderState survive
// growth of the vector. They end with Shader_FreeAll.
std::vector<std::unique_ptr<CShader>> g_shaders;

// Selection has two steps: Shader_Request changes requested, and Shader_Apply copies it to
// applied. Uniform writes and draws use applied, and pending tells whether the two differ. The
// pointers do not own their shaders.
struct ShaderState
{
    CShader* applied = nullptr;
    CShader* requested = nullptr;
    bool pending = false;
    int32_t baseTextureStage = 0;
};
ShaderState g_state;

// The shader whose error is being raised (for the error header).
const CShader* g_errorShader = nullptr;

// Where the SHDR payload lies in the image, for checking file offsets against the chunk.
struct ChunkBounds
{
    uint64_t begin = 0, end = 0;
    const uint8_t* image = nullptr;
    bool Contains(uint32_t offset, uint64_t bytes) const
    {
        // The sum is done in 64 bits so that a large offset cannot wrap round and pass. With a
        // chunk from 100 to 200, 16 bytes at 190 end at 206 and are refused.
        return offset >= begin && uint64_t(offset) + bytes <= end;
    }
    const uint8_t* At(uint32_t offset) const { return image + offset; }
    // Call this only for an offset that Contains has accepted; one beyond end would make the
    // subtraction wrap.
    uint32_t Available(uint32_t offset) const { return static_cast<uint32_t>(end - offset); }
};

// Reads one table entry into s and checks every range before touching it. On failure it sets the
// load error and returns false, possibly with s partly filled, so the caller must discard it.
bool ReadEntry(const ChunkBounds& chunk, uint32_t at, CShader* s)
{
    if (!chunk.Contains(at, ShaderEntry_FixedSize)) {
        GameData_SetLoadError("SHDR: shader entry at offset %u runs past the chunk", at);
        return false;
    }
    const uint8_t* e = chunk.At(at);
    if (!GameData_ReadString(GameData_U32(e), &s->name)) {
        GameData_SetLoadError("SHDR: the name of the shader entry at offset %u lies outside the file", at);
        return false;
    }
    uint32_t kindWord = GameData_U32(e + 4);
    // The top bit of the kind word marks a tail after the attributes; the other 31 bits are the
    // kind. For example, 0x80000001 means kind 1 with a tail.
    s->hasTail = (kindWord & 0x80000000u) != 0;
    s->kind = static_cast<int32_t>(kindWord & 0x7FFFFFFFu);
    for (int i = 0; i < 6; ++i)
        s->otherTargets[i] = GameData_U32(e + 8 + 4 * i);
    s->vertexData = GameData_U32(e + 32);
    s->pixelData = GameData_U32(e + 36);
    uint32_t a = GameData_U32(e + 40);
    // The attribute count comes from the file, so the size is computed in 64 bits and checked
    // before resize can allocate for it.
    uint64_t fixedEnd = uint64_t(ShaderEntry_FixedSize) + uint64_t(a) * 4;
    if (!chunk.Contains(at, fixedEnd)) {
        GameData_SetLoadError("SHDR: %u attributes of the shader entry at offset %u run past the chunk", a, at);
        return false;
    }
    s->attributes.resize(a);
    for (uint32_t i = 0; i < a; ++i)
        s->attributes[i] = GameData_U32(e + ShaderEntry_FixedSize + 4 * i);
    if (s->hasTail) {
        uint32_t t = static_cast<uint32_t>(fixedEnd);
        if (!chunk.Contains(at, uint64_t(t) + 4)) {
            GameData_SetLoadError("SHDR: the tail of the shader entry at offset %u runs past the chunk", at);
            return false;
        }
        s->tailVersion = GameData_U32(e + t);
        // The version word decides the tail length: 4 bytes for version 0, 36 from version 1 (the
        // word plus eight more) and 48 from version 2. That is why the version is read and checked
        // first, and the full length afterwards.
        uint64_t need = t + 4;
        if (s->tailVersion >= 1) need = t + 36;
        if (s->tailVersion >= 2) need = t + 48;
        if (!chunk.Contains(at, need)) {
            GameData_SetLoadError("SHDR: the tail of the shader entry at offset %u runs past the chunk", at);
            return false;
        }
        if (s->tailVersion >= 1)
            for (int i = 0; i < 8; ++i)
                s->tailPairs[i] = GameData_U32(e + t + 4 + 4 * i);
        if (s->tailVersion >= 2) {
            // The two values stand at 36 and 44 in the tail; the word at 40 between them is not
            // read.
            s->tailRefs[0] = GameData_U32(e + t + 36);
            s->tailRefs[1] = GameData_U32(e + t + 44);
        }
    }
    // Data of the two stages: records inside the chunk, or error texts anywhere in the file.
    const char* text = nullptr;
    // Two non-zero offsets mean compiled records. If just one is set, it points to an error text
    // instead, and Shader_Build makes the same distinction. With neither set the entry is still
    // accepted here and gets its error after the build.
    if (s->vertexData && s->pixelData) {
        if (!chunk.Contains(s->vertexData, ShaderRecord_HeaderSize) ||
            !chunk.Contains(s->pixelData, ShaderRecord_HeaderSize)) {
            GameData_SetLoadError("SHDR: a compiled-shader record of shader %s lies outside the chunk",
                                  s->name ? s->name : "<unnamed>");
            return false;
        }
        // Every count and offset inside the two records must stay inside the chunk.
        ShaderReflection check;
        std::string why;
        const uint32_t records[2] = {s->vertexData, s->pixelData};
        for (int stage = 0; stage < 2; ++stage) {
            // Parsed only for validation; check is thrown away. A malformed record therefore fails
            // the whole load here with a message naming the shader and stage.
            if (!ShaderReflection_Read(chunk.At(records[stage]), chunk.Available(records[stage]), &check, &why)) {
                GameData_SetLoadError("SHDR: shader %s, %s stage: %s", s->name ? s->name : "<unnamed>",
                                      stage == 0 ? "vertex" : "fragment", why.c_str());
                return false;
            }
        }
    } else if ((s->vertexData && !GameData_ReadString(s->vertexData, &text)) ||
               (s->pixelData && !GameData_ReadString(s->pixelData, &text))) {
        GameData_SetLoadError("SHDR: the error text of shader %s lies outside the file",
                              s->name ? s->name : "<unnamed>");
        return false;
    }
    return true;
}

// Set by Shader_LoadSHDR before the first entry is read and kept afterwards, because Shader_Build
// resolves its record offsets through it.
ChunkBounds g_chunk;

// Marks the shader as unusable but leaves it in the table, so the text is raised when a script
// applies it. The text is copied, and null becomes an empty string. Stage 0 is vertex, 1 is
// fragment.
void SetError(CShader* s, const char* text, uint8_t stage)
{
    s->errorText = text ? text : "";
    s->hasError = true;
    s->errorStage = stage;
    s->program = -1;
}

GRShaderProgram* ProgramOf(const CShader* s)
{
    return s ? GRShaderProgram_Get(s->program) : nullptr;
}

// The uniform of the applied shader with that handle, or null (nothing is written then).
ShaderUniform* AppliedUniform(int32_t handle, GRShaderProgram** program)
{
    GRShaderProgram* p = ProgramOf(g_state.applied);
    // Handles are indices into the applied program's uniforms. This check absorbs the -1 of a
    // failed lookup as well as handles too large for this program.
    if (!p || handle < 0 || static_cast<size_t>(handle) >= p->uniforms.size()) return nullptr;
    *program = p;
    return &p->uniforms[handle];
}

bool Write(int32_t handle, const void* data, uint32_t bytes)
{
    GRShaderProgram* p = nullptr;
    ShaderUniform* u = AppliedUniform(handle, &p);
    if (!u) return false;
    return p->WriteUniform(*u, data, bytes, g_state.applied->kind == 1);
}

// Fills in the built-in uniforms that the shader declares; a handle of -1 marks one it lacks. The
// shader must already be the applied one, because every write below goes to g_state.applied.
void WriteStandardUniforms(CShader* s)
{
    if (s->uMatrices >= 0) Shader_MatricesChanged();
    if (s->uAmbientColour >= 0) {
        uint32_t c = Light_GetAmbient();
        // The lowest byte becomes the first component. For 0x80402010 the four values are about
        // 0.063, 0.125, 0.251 and 0.502.
        double v[4] = {(c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0,
                       ((c >> 24) & 0xFF) / 255.0};
        Shader_SetUniformFloats(s->uAmbientColour, 4, v);
    }
    // Room for eight lights of four floats. The writes below send 32 floats whatever Light_Count
    // is, so changing that constant means changing these sizes too.
    float dir[32], colour[32], posRange[32];
    for (int i = 0; i < Light_Count; ++i) {
        const LightSlot* l = Light_Get(i);
        // A disabled light keeps its place in the arrays and still sends its direction and
        // position; only its colour becomes zero. A missing light is all zeros.
        float on = (l && l->enabled != 0.0f) ? 1.0f : 0.0f;
        for (int k = 0; k < 4; ++k) {
            dir[i * 4 + k] = l ? l->direction[k] : 0.0f;
            posRange[i * 4 + k] = l ? l->position[k] : 0.0f;
            colour[i * 4 + k] = l ? l->colour[k] * on : 0.0f;
        }
    }
    if (s->uLightsDirection >= 0) Shader_SetUniformFloatArray(s->uLightsDirection, 32, dir);
    if (s->uLightsColour >= 0) Shader_SetUniformFloatArray(s->uLightsColour, 32, colour);
    if (s->uLightsPosRange >= 0) Shader_SetUniformFloatArray(s->uLightsPosRange, 32, posRange);
    if (s->uLightingEnabled >= 0) {
        int32_t on = Light_GetLighting() ? 1 : 0;
        Shader_SetUniformIntArray(s->uLightingEnabled, 1, &on);
    }
}

// Puts the error context back however the raise leaves.
struct ShaderErrorScope
{
    // Member initialisers run before the constructor body, so the old context is saved before it
    // is changed. The destructor also runs when the raise leaves by an exception.
    ErrorContext saved = g_ErrorContext;
    const CShader* savedShader = g_errorShader;
    explicit ShaderErrorScope(const CShader* s)
    {
        g_ErrorContext.eventType = ERROR_EVENT_SHADER;
        g_ErrorContext.eventNumber = 0;
        g_errorShader = s;
    }
    ~ShaderErrorScope()
    {
        g_ErrorContext = saved;
        g_errorShader = savedShader;
    }
};

} // namespace

// ---- the table --------------------------------------------------------------------------------

void Shader_FreeAll()
{
    // The selection is cleared first so that applied and requested never point to destroyed
    // shaders.
    g_state = ShaderState{};
    g_shaders.clear();
    GRShaderProgram_FreeAll();
}

// Replaces the whole table. A damaged entry empties it again and returns false, but a shader that
// is well formed and fails to build stays in the table with its error, and loading goes on.
bool Shader_LoadSHDR(const uint8_t* payload, uint32_t length)
{
    Shader_FreeAll();
    const uint8_t* image = GameData_Image();
    uint32_t imageSize = GameData_ImageSize();
    // Offsets in the chunk count from the start of the image, so the payload has to be part of
    // that image for them to be resolved.
    if (!image || payload < image || uint64_t(payload - image) + length > imageSize) {
        GameData_SetLoadError("SHDR: the chunk does not lie in the loaded game data");
        return false;
    }
    uint32_t n = 0;
    if (!GameData_CheckCountedTable("SHDR", length, payload, 4, &n)) return false;
    g_chunk.image = image;
    g_chunk.begin = static_cast<uint64_t>(payload - image);
    g_chunk.end = g_chunk.begin + length;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t at = GameData_U32(payload + 4 + 4 * i);
        // Empty slots are skipped without reserving an index: offsets 500, 0, 900 become shaders 0
        // and 1.
        if (at == 0) continue;
        auto s = std::make_unique<CShader>();
        if (!ReadEntry(g_chunk, at, s.get())) {
            Shader_FreeAll();
            return false;
        }
        s->index = static_cast<int32_t>(g_shaders.size());
        // The raw pointer stays usable after the move, since only ownership passes to the table.
        CShader* raw = s.get();
        g_shaders.push_back(std::move(s));
        // Shader_Build can return false without setting an error, for instance when neither stage
        // has data. Such a shader gets a general text here so that applying it still raises.
        if (!Shader_Build(raw) && !raw->hasError) {
            Render_Log("Invalid shader (is it marked as incompatible type for this target?) \"%s\":\n",
                       raw->name ? raw->name : "");
            SetError(raw, "Invalid shader", 0);
        }
    }
    return true;
}

// Creates the program from the two stage records and caches the handles of the built-in uniforms.
// It returns false if there is no program; when the cause is an error text or a refused stage, the
// error is stored in the shader.
bool Shader_Build(CShader* s)
{
    if (!s) return false;
    s->program = -1;
    if (s->vertexData && !s->pixelData) {
        const char* text = nullptr;
        GameData_ReadString(s->vertexData, &text);
        SetError(s, text, 0);
        return false;
    }
    if (s->pixelData && !s->vertexData) {
        const char* text = nullptr;
        GameData_ReadString(s->pixelData, &text);
        SetError(s, text, 1);
        return false;
    }
    if (!s->vertexData) return false;
    if (!g_chunk.Contains(s->vertexData, ShaderRecord_HeaderSize) ||
        !g_chunk.Contains(s->pixelData, ShaderRecord_HeaderSize))
        return false;
    int32_t r = GRShaderProgram_Create(g_chunk.At(s->vertexData), g_chunk.Available(s->vertexData),
                                       g_chunk.At(s->pixelData), g_chunk.Available(s->pixelData));
    // The result tells which stage failed: -1 is the vertex stage, any other negative value the
    // pixel stage, and 0 or more is the program's number.
    if (r == -1) {
        SetError(s, "Vertex shader not compatible with this device", 0);
        return false;
    }
    if (r < 0) {
        SetError(s, "Pixel shader not compatible with this device", 1);
        return false;
    }
    // Must be set before the lookups below, which find the program through s->program.
    s->program = r;
    s->hasError = false;
    s->errorText.clear();
    s->baseTextureSampler = GRShaderProgram_FindSampler(s, "qm_BaseTexture");
    s->uMatrices = GRShaderProgram_FindUniform(s, "qm_Matrices");
    s->uLightsDirection = GRShaderProgram_FindUniform(s, "qm_Lights_Direction");
    s->uLightsPosRange = GRShaderProgram_FindUniform(s, "qm_Lights_PosRange");
    s->uLightsColour = GRShaderProgram_FindUniform(s, "qm_Lights_Colour");
    s->uAmbientColour = GRShaderProgram_FindUniform(s, "qm_AmbientColour");
    s->uLightingEnabled = GRShaderProgram_FindUniform(s, "qm_LightingEnabled");
    return true;
}

int32_t Shader_Count()
{
    return static_cast<int32_t>(g_shaders.size());
}

CShader* Shader_Get(int32_t index)
{
    if (index < 0 || index >= Shader_Count()) return nullptr;
    return g_shaders[index].get();
}

int32_t Shader_Find(const char* name)
{
    if (!name) return -1;
    // Names are compared exactly, the first match wins, and unnamed shaders are passed over.
    for (const auto& s : g_shaders)
        if (s->name && std::strcmp(s->name, name) == 0) return s->index;
    return -1;
}

const char* Shader_GetName(int32_t index)
{
    CShader* s = Shader_Get(index);
    return (s && s->name) ? s->name : "<undefined>";
}

bool Shader_Exists(int32_t index)
{
    return Shader_Get(index) != nullptr;
}

int32_t GRShaderProgram_FindUniform(const CShader* shader, const char* name)
{
    GRShaderProgram* p = ProgramOf(shader);
    if (!p || !name) return -1;
    for (size_t i = 0; i < p->uniforms.size(); ++i) {
        const std::string& u = p->uniforms[i].name;
        // A uniform also matches with one leading underscore, so looking up "tint" finds "tint" or
        // "_tint", whichever comes first in the list.
        if (u == name || (u.size() == std::strlen(name) + 1 && u[0] == '_' && u.compare(1, std::string::npos, name) == 0))
            return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t GRShaderProgram_FindSampler(const CShader* shader, const char* name)
{
    GRShaderProgram* p = ProgramOf(shader);
    if (!p || !name) return -1;
    // Samplers may be listed under a prefixed name: "mask" also matches "sampler__mask".
    std::string alt = std::string("sampler__") + name;
    for (const auto& s : p->samplers)
        if (s.name == name || s.name == alt) return s.reg;
    return -1;
}

// ---- selection --------------------------------------------------------------------------------

void Shader_Request(CShader* shader)
{
    if (shader == g_state.requested) return;
    g_state.requested = shader;
    // Going back to the applied shader cancels a waiting change. With A applied, requesting B and
    // then A leaves nothing pending, and B is never applied.
    g_state.pending = shader != g_state.applied;
}

void Shader_Apply()
{
    // The batched vertices belong to the shader applied so far, so they must be drawn before
    // applied changes.
    VertexBuilder_Flush();
    g_state.applied = g_state.requested;
    // The new selection is complete before an error can be raised. If the raise leaves this
    // function, applied and requested still agree and the same error is not triggered again by a
    // pending flag.
    g_state.pending = false;
    CShader* s = g_state.applied;
    if (s && s->hasError) {
        g_state.baseTextureStage = 0;
        Shader_CheckError(s);
    }
    if (!s) {
        g_state.baseTextureStage = 0;
        return;
    }
    // This is -1 when the shader does not have the base texture sampler.
    g_state.baseTextureStage = s->baseTextureSampler;
    WriteStandardUniforms(s);
}

void Shader_CheckError(const CShader* shader)
{
    if (!shader || !shader->hasError) return;
    ShaderErrorScope scope(shader);
    VM_ThrowErrorText(shader->errorText.c_str());
}

const char* Shader_ErrorName(bool* fragmentStage)
{
    // g_errorShader is set only while ShaderErrorScope is alive, so outside a shader error this
    // gives false and a null name.
    if (fragmentStage) *fragmentStage = g_errorShader && g_errorShader->errorStage == 1;
    return (g_errorShader && g_errorShader->name) ? g_errorShader->name : nullptr;
}

CShader* Shader_Requested()
{
    return g_state.requested;
}
CShader* Shader_Applied()
{
    return g_state.applied;
}
bool Shader_Pending()
{
    return g_state.pending;
}
int32_t Shader_BaseTextureStage()
{
    return g_state.baseTextureStage;
}

// ---- uniform writers ----------------------------------------------------------------------------

bool Shader_SetUniformFloats(int32_t handle, int32_t n, const double* values)
{
    if (n < 0) n = 0;
    if (n > 4) n = 4;
    float f[4] = {};
    for (int32_t i = 0; i < n; ++i)
        f[i] = static_cast<float>(values[i]);
    // Only the values given are sent: n = 2 writes 8 bytes, not the zeros after them.
    return Write(handle, f, static_cast<uint32_t>(n) * 4);
}

bool Shader_SetUniformInts(int32_t handle, int32_t n, const double* values)
{
    if (n < 0) n = 0;
    if (n > 4) n = 4;
    int32_t v[4] = {};
    // The cast drops the fraction towards zero, so 2.9 becomes 2 and -2.9 becomes -2.
    for (int32_t i = 0; i < n; ++i)
        v[i] = static_cast<int32_t>(values[i]);
    return Write(handle, v, static_cast<uint32_t>(n) * 4);
}

bool Shader_SetUniformFloatArray(int32_t handle, int32_t n, const float* values)
{
    if (n < 0) return false;
    // The count is not cut to four as in Shader_SetUniformFloats; the byte size goes on to
    // WriteUniform as it is.
    return Write(handle, values, static_cast<uint32_t>(n) * 4);
}

bool Shader_SetUniformIntArray(int32_t handle, int32_t n, const int32_t* values)
{
    if (n < 0) return false;
    return Write(handle, values, static_cast<uint32_t>(n) * 4);
}

bool Shader_SetUniformMatrices(int32_t handle, int32_t n, const float* matrices)
{
    if (n < 0) return false;
    // A matrix is 16 floats of 4 bytes, so five matrices make 320 bytes.
    return Write(handle, matrices, static_cast<uint32_t>(n) * 64);
}

// ---- the draw call --------------------------------------------------------------------------------

ShaderDrawChoice Shader_PrepareDraw(int32_t format, InputLayout* layout, VertexShader* vs, PixelShader* ps)
{
    CShader* s = g_state.applied;
    // With no shader applied, the outputs are left untouched, as they are for Fallback. The caller
    // may read them only when the answer is Program.
    if (!s) return ShaderDrawChoice::None;
    GR_SetDirty(GRDirty_Matrices | GRDirty_PixelFog | GRDirty_VertexFog | GRDirty_Lights);
    GRShaderProgram* p = ProgramOf(s);
    // A shader is applied but has no complete program, for example after a failed build.
    if (!p || !p->vertexShader || !p->pixelShader) return ShaderDrawChoice::Fallback;
    p->ApplyConstants();
    *layout = p->GetInputLayout(format);
    *vs = p->vertexShader;
    *ps = p->pixelShader;
    return ShaderDrawChoice::Program;
}

// Sends the stored matrices of slots 0 to 4, in that order, as one block of 80 floats. It does
// nothing if no shader is applied or the shader lacks the uniform, so it can be called on any
// matrix change.
void Shader_MatricesChanged()
{
    CShader* s = g_state.applied;
    if (!s || s->uMatrices < 0) return;
    float m[5 * 16];
    for (int slot = 0; slot < 5; ++slot)
        std::memcpy(m + slot * 16, GR_GetStoredMatrix(slot).m, 64);
    Shader_SetUniformMatrices(s->uMatrices, 5, m);
}
