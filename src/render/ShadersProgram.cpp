// Shader programs: reading compiled-shader records, the GPU objects of a program, uniform
// writes into the CPU copies of its constant buffers, and input layouts per vertex format.
#include "render/Shaders.h"

#include "datafile/ChunkReading.h"
#include "render/GRDevice.h"
#include "render/RenderLog.h"
#include "render/VertexFormat.h"

#include <cstring>
#include <memory>
#include <strings.h>

using namespace platform::gfx;

namespace {

// A program's index in this table is its handle. Losing and recreating the device leaves the slots
// in place, so an index stays valid until GRShaderProgram_FreeAll. Holding programs by unique_ptr
// keeps their addresses fixed when the vector grows, so a pointer from GRShaderProgram_Get
// survives later creations.
std::vector<std::unique_ptr<GRShaderProgram>> g_programs;

// A text at a record-relative offset: it must start inside the record and end with its NUL
// inside it.
bool RecordText(const uint8_t* record, uint32_t available, uint32_t offset, std::string* out)
{
    out->clear();
    // Offset 0 is the record's own header, so it stands for "no text" and succeeds with an empty
    // string. Any other offset needs its NUL in range: with 100 bytes available, a text at 96
    // fails if none of the last 4 bytes is zero.
    if (offset == 0) return true;
    if (offset >= available) return false;
    const void* nul = std::memchr(record + offset, 0, available - offset);
    if (!nul) return false;
    out->assign(reinterpret_cast<const char*>(record + offset),
                static_cast<const uint8_t*>(nul) - (record + offset));
    return true;
}

// A list of count entries of entrySize bytes at a record-relative offset lies inside the record.
bool ListFits(uint32_t available, uint32_t offset, uint32_t count, uint32_t entrySize)
{
    // An empty list passes whatever its offset says, since nothing will be read from it.
    if (count == 0) return true;
    // The end is computed in 64 bits because the count comes from the data: 0x10000000 entries of
    // 32 bytes make 2^33, which would wrap to 0 in 32 bits and pass the test.
    uint64_t end = uint64_t(offset) + uint64_t(count) * entrySize;
    return offset != 0 && end <= available;
}

} // namespace

// Works in two passes: the header's counts and offsets are checked against the record first, and
// only then are the lists sized and filled, so a damaged count can't trigger a huge allocation.
// All offsets are relative to the start of the record. After a false return *out may be partly
// filled and must not be used.
bool ShaderReflection_Read(const uint8_t* record, uint32_t available, ShaderReflection* out, std::string* error)
{
    *out = ShaderReflection{};
    auto fail = [&](const char* what) {
        *error = what;
        return false;
    };
    // The header is thirteen 32-bit fields, the last one read at byte 48; the fields at bytes 16
    // and 40 are not read.
    if (!record || available < ShaderRecord_HeaderSize) return fail("compiled-shader record runs past the chunk");
    out->leading = GameData_U32(record);
    uint32_t nBuffers = GameData_U32(record + 4);
    uint32_t nUniforms = GameData_U32(record + 8);
    uint32_t nSamplers = GameData_U32(record + 12);
    uint32_t nInputs = GameData_U32(record + 20);
    uint32_t codeSize = GameData_U32(record + 24);
    uint32_t oBuffers = GameData_U32(record + 28);
    uint32_t oUniforms = GameData_U32(record + 32);
    uint32_t oSamplers = GameData_U32(record + 36);
    uint32_t oInputs = GameData_U32(record + 44);
    uint32_t oCode = GameData_U32(record + 48);
    if (nBuffers > ShaderRecord_MaxBuffers) return fail("more constant buffers than the stage has slots");
    if (!ListFits(available, oBuffers, nBuffers, ShaderRecord_BufferEntrySize))
        return fail("constant-buffer list runs past the chunk");
    if (!ListFits(available, oUniforms, nUniforms, ShaderRecord_UniformEntrySize))
        return fail("uniform list runs past the chunk");
    if (!ListFits(available, oSamplers, nSamplers, ShaderRecord_SamplerEntrySize))
        return fail("sampler list runs past the chunk");
    if (!ListFits(available, oInputs, nInputs, ShaderRecord_InputEntrySize))
        return fail("input list runs past the chunk");
    // Unlike the lists, the code may not be absent: a zero size or a zero offset is refused too.
    if (codeSize == 0 || oCode == 0 || uint64_t(oCode) + codeSize > available) return fail("code runs past the chunk");

    out->buffers.resize(nBuffers);
    for (uint32_t i = 0; i < nBuffers; ++i) {
        // The 32-bit index arithmetic here and in the loops below can't wrap, because ListFits has
        // already placed the whole list inside the record.
        const uint8_t* e = record + oBuffers + i * ShaderRecord_BufferEntrySize;
        if (!RecordText(record, available, GameData_U32(e), &out->buffers[i].name))
            return fail("constant-buffer name runs past the chunk");
        out->buffers[i].reg = GameData_U32(e + 4);
        // The size is the fifth field of the entry; the two fields between the register and the
        // size are skipped.
        out->buffers[i].size = GameData_U32(e + 16);
        // Together with the limit on the count this bounds the CPU copies of one stage to 14 *
        // 65536 bytes, which is 896 KiB.
        if (out->buffers[i].size > ShaderRecord_MaxBufferSize) return fail("constant buffer larger than a stage can use");
    }
    out->uniforms.resize(nUniforms);
    for (uint32_t i = 0; i < nUniforms; ++i) {
        const uint8_t* e = record + oUniforms + i * ShaderRecord_UniformEntrySize;
        ShaderReflection::Uniform& u = out->uniforms[i];
        if (!RecordText(record, available, GameData_U32(e), &u.name)) return fail("uniform name runs past the chunk");
        // The buffer index, offset and size are stored here as they come. BuildUniformList checks
        // them against the buffers before anything is written through them.
        u.buffer = GameData_U32(e + 4);
        u.offset = GameData_U32(e + 8);
        u.size = GameData_U32(e + 12);
        u.type = GameData_U32(e + 16);
        u.columns = GameData_U32(e + 20);
        u.rows = GameData_U32(e + 24);
        u.elements = GameData_U32(e + 28);
    }
    out->samplers.resize(nSamplers);
    for (uint32_t i = 0; i < nSamplers; ++i) {
        const uint8_t* e = record + oSamplers + i * ShaderRecord_SamplerEntrySize;
        if (!RecordText(record, available, GameData_U32(e), &out->samplers[i].name))
            return fail("sampler name runs past the chunk");
        out->samplers[i].reg = GameData_U32(e + 4);
    }
    out->inputs.resize(nInputs);
    for (uint32_t i = 0; i < nInputs; ++i) {
        const uint8_t* e = record + oInputs + i * ShaderRecord_InputEntrySize;
        if (!RecordText(record, available, GameData_U32(e), &out->inputs[i].semantic))
            return fail("input name runs past the chunk");
        out->inputs[i].index = GameData_U32(e + 4);
    }
    // The code is text: it ends at its size or at a NUL before that.
    const char* code = reinterpret_cast<const char*>(record + oCode);
    out->code.assign(code, strnlen(code, codeSize));
    return true;
}

int32_t Shader_UsageOfSemantic(const char* name)
{
    static const struct
    {
        const char* name;
        int32_t usage;
    } table[] = {{"POSITION", VU_Position},         {"COLOR", VU_Colour},     {"NORMAL", VU_Normal},
                 {"TEXCOORD", VU_TexCoord},         {"BLENDWEIGHT", VU_BlendWeight},
                 {"BLENDINDICES", VU_BlendIndices}, {"PSIZE", VU_PSize},      {"TANGENT", VU_Tangent},
                 {"BINORMAL", VU_Binormal},         {"TESSFACTOR", VU_TessFactor},
                 {"POSITIONT", VU_PositionT},       {"FOG", VU_Fog}};
    // Whole names are compared without regard to case, so POSITION and POSITIONT stay distinct. A
    // null name matches nothing and falls through to the texture coordinate.
    for (const auto& e : table)
        if (name && strcasecmp(name, e.name) == 0) return e.usage;
    return VU_TexCoord;
}

// ---- the program ------------------------------------------------------------------------------

void GRShaderProgram::CreateConstantBuffers()
{
    // Vertex-stage buffers must come first, since BuildUniformList finds a pixel-stage buffer by
    // adding the number of vertex ones. Rebuilding this list invalidates the data pointers of
    // existing uniforms, so the uniform list has to be built again afterwards.
    buffers.clear();
    const ShaderReflection* stages[2] = {&vertexReflection, &pixelReflection};
    for (int stage = 0; stage < 2; ++stage) {
        for (const auto& b : stages[stage]->buffers) {
            ShaderConstantBuffer cb;
            cb.reg = static_cast<int32_t>(b.reg);
            cb.size = static_cast<int32_t>(b.size);
            cb.stage = stage;
            // The copy starts as zeros, so a uniform that was never written reaches the GPU as
            // zero.
            cb.cpu.assign(b.size, 0);
            buffers.push_back(std::move(cb));
        }
    }
}

// Needs CreateConstantBuffers to have run, because the buffer objects and the uniform list are
// built over its result. A failure part way leaves the handles made so far in place, and the
// caller must call ReleaseGPUObjects. A missing device also gives -1.
int32_t GRShaderProgram::CreateGPUObjects()
{
    Device* dev = GR_D3D_Device();
    if (!dev) return -1;
    if (Failed(dev->CreateVertexShader(vertexReflection.code.c_str(), &vertexShader))) return -1;
    if (Failed(dev->CreatePixelShader(pixelReflection.code.c_str(), &pixelShader))) return -2;
    // A pair that does not link counts as a rejected pixel stage.
    if (Failed(dev->LinkShaders(vertexShader, pixelShader))) return -2;
    CreateConstantBufferObjects();
    BuildSamplerList();
    BuildUniformList();
    BuildInputList();
    return 0;
}

void GRShaderProgram::CreateConstantBufferObjects()
{
    Device* dev = GR_D3D_Device();
    for (auto& b : buffers) {
        // A new GPU buffer is created without initial data, so its copy is marked for upload.
        // After a device loss this is what brings back the uniform values written earlier.
        b.dirty = true;
        // A block of size 0 gets no GPU buffer, and ApplyConstants then binds an empty handle for
        // it.
        if (!dev || b.size <= 0) continue;
        BufferDesc bd{static_cast<uint32_t>(b.size), Usage::Default, Bind_ConstantBuffer, 0};
        GR_CHECK(dev->CreateBuffer(bd, nullptr, &b.gpu), "GR_D3D_Device->CreateBuffer");
    }
}

void GRShaderProgram::BuildSamplerList()
{
    samplers.clear();
    const ShaderReflection* stages[2] = {&vertexReflection, &pixelReflection};
    for (int stage = 0; stage < 2; ++stage)
        for (const auto& s : stages[stage]->samplers)
            samplers.push_back({s.name, static_cast<int32_t>(s.reg), stage});
}

void GRShaderProgram::BuildUniformList()
{
    uniforms.clear();
    const ShaderReflection* stages[2] = {&vertexReflection, &pixelReflection};
    // Turns an index within a stage into one within the joint list: with two vertex-stage buffers,
    // pixel-stage buffer 1 is entry 3.
    uint32_t shift[2] = {0, static_cast<uint32_t>(vertexReflection.buffers.size())};
    for (int stage = 0; stage < 2; ++stage) {
        for (const auto& u : stages[stage]->uniforms) {
            // Only the stage's own buffers count: an index past them is dropped rather than
            // read as a buffer of the other stage.
            if (u.buffer >= stages[stage]->buffers.size()) continue;
            uint32_t index = u.buffer + shift[stage];
            ShaderConstantBuffer& b = buffers[index];
            // A uniform that does not lie inside its buffer would let writes run past the copy.
            if (uint64_t(u.offset) + u.size > b.cpu.size()) continue;
            ShaderUniform su;
            su.name = u.name;
            // A raw pointer into the vector's storage: it holds only while the buffer's CPU copy
            // is neither resized nor replaced.
            su.data = b.cpu.data() + u.offset;
            su.buffer = static_cast<int32_t>(index);
            su.offset = static_cast<int32_t>(u.offset);
            su.size = static_cast<int32_t>(u.size);
            su.type = static_cast<int32_t>(u.type);
            su.columns = static_cast<int32_t>(u.columns);
            su.rows = static_cast<int32_t>(u.rows);
            su.elements = static_cast<int32_t>(u.elements);
            uniforms.push_back(std::move(su));
        }
    }
}

void GRShaderProgram::BuildInputList()
{
    // Only the vertex stage is fed from vertex buffers, so the pixel stage's inputs play no part
    // in layouts.
    inputs.clear();
    for (const auto& in : vertexReflection.inputs)
        inputs.push_back({Shader_UsageOfSemantic(in.semantic.c_str()), static_cast<int32_t>(in.index)});
}

// The buffer entries with their CPU copies and both reflections are kept, which is all
// GRShaderProgram_RecreateAll needs to rebuild the rest. Layouts are dropped with the vertex
// shader they were created against. Without a device the handles are only forgotten.
void GRShaderProgram::ReleaseGPUObjects()
{
    Device* dev = GR_D3D_Device();
    if (dev) {
        dev->Release(vertexShader);
        dev->Release(pixelShader);
        for (auto& b : buffers)
            dev->Release(b.gpu);
        for (auto& l : layouts)
            dev->Release(l.layout);
    }
    vertexShader = {};
    pixelShader = {};
    for (auto& b : buffers)
        b.gpu = {};
    samplers.clear();
    uniforms.clear();
    inputs.clear();
    layouts.clear();
    lastLayout = -1;
}

// Writes to the CPU copy only and marks its buffer dirty; the GPU sees the value at the next
// ApplyConstants. The layout of the uniform picks one of three paths: padded array elements,
// transposed matrices, or a plain copy.
bool GRShaderProgram::WriteUniform(ShaderUniform& u, const void* data, uint32_t bytes, bool kind1)
{
    const uint8_t* src = static_cast<const uint8_t*>(data);
    uint32_t size = u.size > 0 ? static_cast<uint32_t>(u.size) : 0;
    if (u.columns != 4 && u.elements != 0 && u.rows == 1) {
        // An array of narrow vectors: each element starts on a 16-byte boundary.
        uint32_t e = static_cast<uint32_t>(u.columns > 0 ? u.columns : 1) * 4;
        uint32_t d = bytes / e;
        if (d < 1) {
            Render_Log("Trying to set too little data for shader uniform %s...\n", u.name.c_str());
            return false;
        }
        // The last element needs only its own bytes, not a full 16: three elements of 12 bytes
        // need 2 * 16 + 12 = 44.
        if (uint64_t(d - 1) * 16 + e > size) {
            Render_Log("Trying to set too much data for shader uniform %s...\n", u.name.c_str());
            return false;
        }
        for (uint32_t i = 0; i < d; ++i)
            std::memcpy(u.data + i * 16, src + i * e, e);
        // Bytes that don't fill an element go to the start of the next one if there is room. With
        // 40 bytes and e = 12, the last 4 land at offset 48 when the uniform has at least 52
        // bytes, and are otherwise dropped without a message.
        uint32_t rest = bytes - d * e;
        if (rest > 0 && uint64_t(d) * 16 + rest <= size) std::memcpy(u.data + d * 16, src + d * e, rest);
    } else if (kind1 && u.columns == 4 && u.rows == 4 && u.type == ShaderType_FloatMatrix) {
        // Each matrix is stored transposed; no more matrices than the uniform holds.
        uint32_t n = bytes / 64;
        if (n > size / 64) n = size / 64;
        for (uint32_t m = 0; m < n; ++m) {
            // Goes through local arrays, so the source needs no float alignment. The value at
            // in[3], row 0 and column 3, ends up at out[12].
            float in[16], out[16];
            std::memcpy(in, src + m * 64, 64);
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    out[c * 4 + r] = in[r * 4 + c];
            std::memcpy(u.data + m * 64, out, 64);
        }
    } else {
        // Data longer than the uniform is cut off silently and still counts as success, while
        // shorter data leaves the remaining bytes as they were.
        std::memcpy(u.data, src, bytes < size ? bytes : size);
    }
    if (u.buffer >= 0 && static_cast<size_t>(u.buffer) < buffers.size()) buffers[u.buffer].dirty = true;
    return true;
}

void GRShaderProgram::ApplyConstants()
{
    Device* dev = GR_D3D_Device();
    if (!dev) return;
    // Uploading happens only for changed buffers, but binding is repeated for every one on each
    // call, as another program may have used the same slots since.
    for (auto& b : buffers) {
        // A buffer without a GPU object stays dirty, so its values are still uploaded once it gets
        // one.
        if (b.dirty && b.gpu) {
            dev->UpdateSubresource(b.gpu.id, 0, nullptr, b.cpu.data(), 0);
            b.dirty = false;
        }
        // A register of 0x80000000 or more in the record turns negative in the signed field and is
        // not bound.
        if (b.reg < 0) continue;
        if (b.stage == 0)
            dev->VSSetConstantBuffers(static_cast<uint32_t>(b.reg), 1, &b.gpu);
        else
            dev->PSSetConstantBuffers(static_cast<uint32_t>(b.reg), 1, &b.gpu);
    }
}

// Tries the last hit, then the whole cache, and only then builds a layout. The key is the format
// alone: inputs and shader are not compared, so a cache must belong to a single set of inputs and
// one vertex shader.
InputLayout VertexLayoutCache_Get(int32_t format, std::vector<ShaderLayoutCacheEntry>& cache, int32_t& lastFound,
                                  const std::vector<ShaderInput>& inputs, VertexShader shader)
{
    if (lastFound >= 0 && static_cast<size_t>(lastFound) < cache.size() && cache[lastFound].format == format)
        return cache[lastFound].layout;
    for (size_t i = 0; i < cache.size(); ++i) {
        if (cache[i].format == format) {
            lastFound = static_cast<int32_t>(i);
            return cache[i].layout;
        }
    }
    std::vector<InputElementDesc> elements;
    // Formats with the id bit are looked up as described formats. The others are fixed layouts
    // whose number is also their vertex size in bytes.
    if (format & VertexFormat_IdBit) {
        if (const VertexFormat* f = VertexFormat_Find(format)) {
            for (const ShaderInput& in : inputs) {
                for (size_t e = 0; e < f->elements.size() && e < f->inputElements.size(); ++e) {
                    if (f->elements[e].usage == in.usage &&
                        f->inputElements[e].semanticIndex == static_cast<uint32_t>(in.index)) {
                        // The offset and data format come from the vertex format, and the name
                        // from the shader's input. Stopping at the first match keeps one input
                        // from producing two elements.
                        InputElementDesc d = f->inputElements[e];
                        d.semanticName = VertexUsage_Name(in.usage);
                        elements.push_back(d);
                        break;
                    }
                }
            }
        }
    } else {
        // Offsets follow the packing of each vertex: 16 is position 0, colour 12; 24 is texture
        // coordinate 0, colour 8, position 12; 36 is position 0, normal 12, colour 24, texture
        // coordinate 28.
        for (const ShaderInput& in : inputs) {
            InputElementDesc d;
            d.semanticName = VertexUsage_Name(in.usage);
            d.semanticIndex = static_cast<uint32_t>(in.index);
            bool ok = true;
            if (format == 16 && in.usage == VU_Position) {
                d.format = Format::R32G32B32_Float;
                d.alignedByteOffset = 0;
            } else if (format == 16 && in.usage == VU_Colour) {
                d.format = Format::R8G8B8A8_Unorm;
                d.alignedByteOffset = 12;
            } else if (format == 24 && in.usage == VU_Position) {
                d.format = Format::R32G32B32_Float;
                d.alignedByteOffset = 12;
            } else if (format == 24 && in.usage == VU_Colour) {
                d.format = Format::R8G8B8A8_Unorm;
                d.alignedByteOffset = 8;
            } else if (format == 24 && in.usage == VU_TexCoord) {
                d.format = Format::R32G32_Float;
                d.alignedByteOffset = 0;
            } else if (format == 36 && in.usage == VU_Position) {
                d.format = Format::R32G32B32_Float;
                d.alignedByteOffset = 0;
            } else if (format == 36 && in.usage == VU_Normal) {
                d.format = Format::R32G32B32_Float;
                d.alignedByteOffset = 12;
            } else if (format == 36 && in.usage == VU_Colour) {
                d.format = Format::R8G8B8A8_Unorm;
                d.alignedByteOffset = 24;
            } else if (format == 36 && in.usage == VU_TexCoord) {
                d.format = Format::R32G32_Float;
                d.alignedByteOffset = 28;
            } else {
                // An input the format can't feed is left out of the layout, and the device decides
                // whether the rest is acceptable.
                ok = false;
            }
            if (ok) elements.push_back(d);
        }
    }
    InputLayout layout;
    Device* dev = GR_D3D_Device();
    if (!elements.empty() && dev) {
        if (Failed(dev->CreateInputLayout(elements.data(), static_cast<uint32_t>(elements.size()), shader, &layout))) {
            layout = {};
            Render_Log("Could not generate input layout (is there a mismatch between your shader and vertex format?)\n");
        }
    }
    // An empty layout is cached as well, so a refused format is tried and logged once, not at
    // every draw, until ReleaseGPUObjects clears the cache.
    cache.push_back({format, layout});
    return layout;
}

InputLayout GRShaderProgram::GetInputLayout(int32_t format)
{
    return VertexLayoutCache_Get(format, layouts, lastLayout, inputs, vertexShader);
}

// ---- the program table ----------------------------------------------------------------------

int32_t GRShaderProgram_Create(const uint8_t* vertexRecord, uint32_t vertexAvailable, const uint8_t* pixelRecord,
                               uint32_t pixelAvailable)
{
    // The program enters the table only after every step has succeeded, so a failed build takes up
    // no index. The reader's message stays local; the caller learns only which stage failed.
    auto prog = std::make_unique<GRShaderProgram>();
    std::string error;
    if (!ShaderReflection_Read(vertexRecord, vertexAvailable, &prog->vertexReflection, &error)) return -1;
    if (!ShaderReflection_Read(pixelRecord, pixelAvailable, &prog->pixelReflection, &error)) return -2;
    prog->CreateConstantBuffers();
    int32_t r = prog->CreateGPUObjects();
    if (r != 0) {
        // A failing pixel stage leaves an accepted vertex shader behind, which has to be released
        // before the program is dropped.
        prog->ReleaseGPUObjects();
        return r;
    }
    g_programs.push_back(std::move(prog));
    return static_cast<int32_t>(g_programs.size() - 1);
}

GRShaderProgram* GRShaderProgram_Get(int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= g_programs.size()) return nullptr;
    return g_programs[index].get();
}

int32_t GRShaderProgram_Count()
{
    return static_cast<int32_t>(g_programs.size());
}

void GRShaderProgram_ReleaseAll()
{
    for (auto& p : g_programs)
        p->ReleaseGPUObjects();
}

// CreateConstantBuffers is deliberately absent here, since it would zero the CPU copies and lose
// the uniform values.
void GRShaderProgram_RecreateAll()
{
    Device* dev = GR_D3D_Device();
    if (!dev) return;
    for (auto& p : g_programs) {
        if (Failed(dev->CreateVertexShader(p->vertexReflection.code.c_str(), &p->vertexShader)) ||
            Failed(dev->CreatePixelShader(p->pixelReflection.code.c_str(), &p->pixelShader))) {
            // The program keeps its slot with empty handles and lists, so the indices of the
            // programs after it don't shift.
            p->ReleaseGPUObjects();
            continue;
        }
        p->CreateConstantBufferObjects();
        p->BuildSamplerList();
        p->BuildUniformList();
        p->BuildInputList();
    }
}

void GRShaderProgram_FreeAll()
{
    // The GPU objects must go while the programs still hold their handles. Afterwards numbering
    // starts again at 0, so any index kept from before is stale.
    GRShaderProgram_ReleaseAll();
    g_programs.clear();
}
