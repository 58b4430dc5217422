// Shader programs of the game and the shader table.
//
// The SHDR chunk carries, per shader, a compiled-shader record for each stage: the stage's code
// (GLSL 3.30 text for this target) and its reflection: constant buffers (uniform blocks laid
// out by std140, register = block binding, minus PixelBufferBindingBase for the pixel stage),
// uniforms (block members, byte offset within their block), samplers (register = texture unit)
// and vertex inputs (semantic name and index; the GLSL input is called <SEMANTIC><index>).
// Every entry is built at load into a GRShaderProgram: the two GPU shaders, one constant buffer
// with a CPU copy per declared block, the uniforms pointing into those copies, the samplers
// and the inputs from which input layouts are made per vertex format.
//
// The shader chosen by the scripts replaces the built-in shader pairs of the vertex batcher;
// selection is deferred (Shader_Request) and takes effect with Shader_Apply.
#pragma once

#include "platform/gfx/GfxTypes.h"

#include <cstdint>
#include <string>
#include <vector>

// Uniform type codes of the reflection lists.
enum ShaderUniformType : uint32_t
{
    ShaderType_Bool = 1,
    ShaderType_Int = 2,
    ShaderType_Float = 3,
    ShaderType_UInt = 4,
    ShaderType_FloatMatrix = 5,
};

// Sizes of the compiled-shader record and its list entries.
constexpr uint32_t ShaderRecord_HeaderSize = 52;
constexpr uint32_t ShaderRecord_BufferEntrySize = 20;
constexpr uint32_t ShaderRecord_UniformEntrySize = 32;
constexpr uint32_t ShaderRecord_SamplerEntrySize = 12;
constexpr uint32_t ShaderRecord_InputEntrySize = 20;
// What one stage can use: its constant-buffer slots, and the bytes of one constant buffer (4096
// vectors of 16 bytes). A record asking for more is refused before anything is sized by it.
constexpr uint32_t ShaderRecord_MaxBuffers = 14;
constexpr uint32_t ShaderRecord_MaxBufferSize = 65536;
// Size of a shader entry before its attribute references.
constexpr uint32_t ShaderEntry_FixedSize = 44;

// The in-memory copy of one compiled-shader record.
struct ShaderReflection
{
    struct Buffer
    {
        std::string name;
        uint32_t reg = 0;
        uint32_t size = 0;
    };
    struct Uniform
    {
        std::string name;
        uint32_t buffer = 0; // constant-buffer index within the stage
        uint32_t offset = 0;
        uint32_t size = 0;
        uint32_t type = 0;
        uint32_t columns = 0;
        uint32_t rows = 0;
        uint32_t elements = 0; // 0: not an array
    };
    struct Sampler
    {
        std::string name;
        uint32_t reg = 0;
    };
    struct Input
    {
        std::string semantic;
        uint32_t index = 0;
    };
    uint32_t leading = 0;
    std::vector<Buffer> buffers;
    std::vector<Uniform> uniforms;
    std::vector<Sampler> samplers;
    std::vector<Input> inputs;
    std::string code;
};

// Reads a compiled-shader record lying in [record, record + available). False with a message
// when a count, offset or text of the record lies outside it, or a constant buffer is more than
// the stage can use.
bool ShaderReflection_Read(const uint8_t* record, uint32_t available, ShaderReflection* out, std::string* error);

struct ShaderConstantBuffer
{
    int32_t reg = 0;
    int32_t size = 0;
    int32_t stage = 0; // 0 vertex, 1 pixel
    std::vector<uint8_t> cpu;
    platform::gfx::BufferHandle gpu;
    bool dirty = false;
};

struct ShaderSampler
{
    std::string name;
    int32_t reg = 0;
    int32_t stage = 0;
};

struct ShaderUniform
{
    std::string name;
    uint8_t* data = nullptr; // inside the CPU copy of its constant buffer
    int32_t buffer = 0;      // index into the program's buffers
    int32_t offset = 0;
    int32_t size = 0;
    int32_t type = 0;
    int32_t columns = 0;
    int32_t rows = 0;
    int32_t elements = 0;
};

struct ShaderInput
{
    int32_t usage = 0; // VertexUsage code
    int32_t index = 0;
};

struct ShaderLayoutCacheEntry
{
    int32_t format = 0;
    platform::gfx::InputLayout layout;
};

class GRShaderProgram
{
public:
    platform::gfx::VertexShader vertexShader;
    platform::gfx::PixelShader pixelShader;
    ShaderReflection vertexReflection, pixelReflection;
    std::vector<ShaderConstantBuffer> buffers; // vertex-stage buffers, then pixel-stage ones
    std::vector<ShaderSampler> samplers;
    std::vector<ShaderUniform> uniforms;
    std::vector<ShaderInput> inputs;
    std::vector<ShaderLayoutCacheEntry> layouts;
    int32_t lastLayout = -1;

    void CreateConstantBuffers();
    // 0, -1 (vertex shader rejected) or -2 (pixel shader rejected, or the pair does not link).
    int32_t CreateGPUObjects();
    void CreateConstantBufferObjects();
    void BuildSamplerList();
    void BuildUniformList();
    void BuildInputList();
    void ReleaseGPUObjects();

    // Writes bytes of data to a uniform; kind1 selects the transposed matrix store. False when
    // the data was refused (too little or too much for an array of narrow vectors).
    bool WriteUniform(ShaderUniform& uniform, const void* data, uint32_t bytes, bool kind1);
    // Uploads the dirty constant buffers and binds every buffer to its register and stage.
    void ApplyConstants();
    // The input layout for a vertex format (null when the format feeds none of the inputs or
    // the device refuses it).
    platform::gfx::InputLayout GetInputLayout(int32_t format);
};

// Creates a program from two records; its index in the program table, or -1 / -2.
int32_t GRShaderProgram_Create(const uint8_t* vertexRecord, uint32_t vertexAvailable, const uint8_t* pixelRecord,
                               uint32_t pixelAvailable);
GRShaderProgram* GRShaderProgram_Get(int32_t index);
int32_t GRShaderProgram_Count();
// Device loss: GPU objects, lists and layouts go; reflections and CPU copies stay.
void GRShaderProgram_ReleaseAll();
void GRShaderProgram_RecreateAll();
// Frees every program (a new SHDR read, the end of the game).
void GRShaderProgram_FreeAll();

// VertexUsage code of a semantic name (any unknown name counts as a texture coordinate).
int32_t Shader_UsageOfSemantic(const char* name);

// The layout cache shared by programs: finds or creates the layout of a format for a vertex
// shader with these inputs.
platform::gfx::InputLayout VertexLayoutCache_Get(int32_t format, std::vector<ShaderLayoutCacheEntry>& cache,
                                                 int32_t& lastFound, const std::vector<ShaderInput>& inputs,
                                                 platform::gfx::VertexShader shader);

struct CShader
{
    int32_t index = -1;
    const char* name = nullptr; // in the game data
    int32_t kind = 0;
    uint32_t otherTargets[6] = {};
    uint32_t tailPairs[8] = {};
    uint32_t tailRefs[2] = {};
    uint32_t tailVersion = 0;
    bool hasTail = false;
    uint32_t vertexData = 0, pixelData = 0; // file offsets
    std::string errorText;                  // empty when the build succeeded
    bool hasError = false;
    uint8_t errorStage = 0; // 0 vertex, 1 pixel
    std::vector<uint32_t> attributes;
    int32_t program = -1;
    int32_t baseTextureSampler = -1;
    int32_t uMatrices = -1, uLightsDirection = -1, uLightsPosRange = -1, uLightsColour = -1, uAmbientColour = -1,
            uLightingEnabled = -1;
};

// ---- the shader table -----------------------------------------------------------------------
// Reads the SHDR chunk; false with a load error (GameData_SetLoadError) when the chunk is damaged.
bool Shader_LoadSHDR(const uint8_t* payload, uint32_t length);
// Frees every shader and program; nothing is selected afterwards.
void Shader_FreeAll();
int32_t Shader_Count();
CShader* Shader_Get(int32_t index);
int32_t Shader_Find(const char* name);
const char* Shader_GetName(int32_t index);
bool Shader_Exists(int32_t index);
bool Shader_Build(CShader* shader);

// ---- selection ----------------------------------------------------------------------------
void Shader_Request(CShader* shader);
// Applies the requested shader; raises a script error when it failed to build.
void Shader_Apply();
CShader* Shader_Requested();
CShader* Shader_Applied();
bool Shader_Pending();
// Sampler stage the batch texture is bound to: 0 without a shader, else the shader's base
// texture sampler register (-1 binds nothing).
int32_t Shader_BaseTextureStage();
// Raises the shader's error text as a script error headed by the failing stage.
void Shader_CheckError(const CShader* shader);
// Name and stage of the shader whose error is being reported (for the error reporter).
const char* Shader_ErrorName(bool* fragmentStage);

int32_t GRShaderProgram_FindUniform(const CShader* shader, const char* name);
int32_t GRShaderProgram_FindSampler(const CShader* shader, const char* name);

// ---- uniform writes to the applied shader ----------------------------------------------------
bool Shader_SetUniformFloats(int32_t handle, int32_t n, const double* values);
bool Shader_SetUniformInts(int32_t handle, int32_t n, const double* values);
bool Shader_SetUniformFloatArray(int32_t handle, int32_t n, const float* values);
bool Shader_SetUniformIntArray(int32_t handle, int32_t n, const int32_t* values);
bool Shader_SetUniformMatrices(int32_t handle, int32_t n, const float* matrices);

// ---- the draw call ----------------------------------------------------------------------------
enum class ShaderDrawChoice
{
    None,     // no user shader: the built-in pairs draw
    Program,  // the user program draws: layout (may be null), vertex and pixel shader are set
    Fallback, // the user shader failed to build: draw with the 36-byte layout and the position-colour pair
};
// Called by the draw call: with a program, uploads its constants, finds the layout of the
// format and marks the built-in constant buffers dirty for the next built-in draw.
ShaderDrawChoice Shader_PrepareDraw(int32_t format, platform::gfx::InputLayout* layout,
                                    platform::gfx::VertexShader* vs, platform::gfx::PixelShader* ps);
// The matrix store changed: the applied shader's standard matrices uniform receives the five
// matrices.
void Shader_MatricesChanged();
