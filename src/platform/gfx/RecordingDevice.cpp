/*
 * Implements the device and swap chain without a GPU: calls go into a log by name and integer
 * arguments, and objects live in an id-keyed table holding their descriptions and, for textures
 * and buffers, real bytes. Creation calls log first, then consult a queue of planned failures,
 * then check their arguments, so a failing call still shows in the log. Binding calls also update
 * one bound-state struct, which Draw can snapshot together with the vertex and constant data in
 * use at that moment. The swap chain works through the same device, so its back buffer is an
 * ordinary texture in the table. Options must be set before CreateRecordingDevice, which reads
 * them when it picks a feature level.
 */
#include "platform/gfx/RecordingDevice.h"

#include <cstring>

namespace platform::gfx {

namespace {
// Stored in Object::kind and compared by Find. Ids of all kinds come from one counter, so this tag
// is what stops a buffer id from being accepted as a texture.
enum Kind
{
    K_Texture,
    K_SRV,
    K_RTV,
    K_DSV,
    K_Buffer,
    K_Blend,
    K_DepthStencil,
    K_Rasterizer,
    K_Sampler,
    K_VertexShader,
    K_PixelShader,
    K_InputLayout,
};

// The most recently constructed device, or null once that one is destroyed. Destroying the newest
// device does not bring back an older one that is still alive.
RecordingDevice* g_last = nullptr;
} // namespace

// One record serves all kinds; only the members that belong to its kind are filled and the others
// keep their defaults.
struct RecordingDevice::Object
{
    int kind;
    // Starts at one for the creator's handle; CreateView adds one to the texture for each view
    // made on it.
    uint32_t refs = 1;
    // For views, the id of the texture they hold a reference on; 0 for other kinds, which tells
    // Release that there is nothing further to let go.
    uint32_t target = 0;
    TextureDesc texture;
    BufferDesc buffer;
    BlendDesc blend;
    DepthStencilDesc depthStencil;
    RasterizerDesc rasterizer;
    SamplerDesc sampler;
    // Contents of a buffer, or the tightly packed top mip level of a texture. Sized at creation
    // and not resized later, so pointers given out by Map stay valid while the object exists.
    std::vector<uint8_t> bytes;
    std::string source;
    std::vector<InputElementDesc> elements;
    // Owns the strings behind elements[i].semanticName, so it must not be changed once those
    // pointers are taken.
    std::vector<std::string> names; // semantic names the elements point to
    bool mapped = false;
};

// One static instance shared by the whole process: changes made through the reference stay in
// force for later device creations until they are changed back.
RecordingDevice::Options& RecordingDevice::NextOptions()
{
    static Options options;
    return options;
}

RecordingDevice* RecordingDevice::Last() { return g_last; }

RecordingDevice::RecordingDevice(uint32_t featureLevel, DriverType driver, const Options& options)
    : m_level(featureLevel), m_driver(driver), m_options(options)
{
    g_last = this;
}

// Clears the global only when it still points here, so destroying an older device leaves a newer
// one registered. RecordingSwapChain's destructor relies on this to notice that its device is
// gone.
RecordingDevice::~RecordingDevice()
{
    if (g_last == this) g_last = nullptr;
}

void RecordingDevice::Append(const char* name, const uint64_t* args, size_t count)
{
    m_calls.push_back(Call{RecordedCallName(name), RecordedCallArgs(args, count)});
}

void RecordingDevice::Record(const char* name, std::initializer_list<uint64_t> args)
{
    Append(name, args.begin(), args.size());
}

void RecordingDevice::Record(const char* name, const std::vector<uint64_t>& args)
{
    Append(name, args.data(), args.size());
}

// Planned results are kept per call name and used up first in, first out: with two queued for
// "Map", the first two Map calls get them in order and the third runs normally. Returns false and
// leaves r untouched when nothing is queued.
bool RecordingDevice::TakeFailure(const char* name, Result* r)
{
    if (m_failures.empty()) return false;
    auto it = m_failures.find(name);
    if (it == m_failures.end() || it->second.empty()) return false;
    *r = it->second.front();
    it->second.erase(it->second.begin());
    return true;
}

size_t RecordingDevice::CountCalls(const std::string& name) const
{
    size_t n = 0;
    // The comparison yields 0 or 1, so the sum is the number of matching calls.
    for (const Call& c : m_calls) n += c.name == name;
    return n;
}

// Ids count upwards and are not reused after Release, so a stale handle finds nothing instead of a
// newer object.
uint32_t RecordingDevice::Add(std::unique_ptr<Object> obj)
{
    uint32_t id = ++m_nextId;
    m_objects.emplace(id, std::move(obj));
    return id;
}

// Gives null both for an unknown or released id and for an id of another kind, so callers need a
// single check.
RecordingDevice::Object* RecordingDevice::Find(uint32_t id, int kind)
{
    auto it = m_objects.find(id);
    return (it != m_objects.end() && it->second->kind == kind) ? it->second.get() : nullptr;
}

const RecordingDevice::Object* RecordingDevice::Find(uint32_t id, int kind) const
{
    auto it = m_objects.find(id);
    return (it != m_objects.end() && it->second->kind == kind) ? it->second.get() : nullptr;
}

// The pointer refers to the live object and ends with its last Release; BlendDescMade still
// answers after that. Adding other objects does not move it, since the table holds them by
// unique_ptr.
const BlendDesc* RecordingDevice::GetBlendDesc(BlendState s) const
{
    const Object* o = Find(s.id, K_Blend);
    return o ? &o->blend : nullptr;
}
// Reads the copy kept by CreateBlendState, which Release does not remove, so a logged or
// snapshotted state id can still be resolved after the state was released.
const BlendDesc* RecordingDevice::BlendDescMade(BlendState s) const
{
    auto it = m_blendsMade.find(s.id);
    return it == m_blendsMade.end() ? nullptr : &it->second;
}
const DepthStencilDesc* RecordingDevice::DepthStencilDescMade(DepthStencilState s) const
{
    auto it = m_depthStencilsMade.find(s.id);
    return it == m_depthStencilsMade.end() ? nullptr : &it->second;
}
const DepthStencilDesc* RecordingDevice::GetDepthStencilDesc(DepthStencilState s) const
{
    const Object* o = Find(s.id, K_DepthStencil);
    return o ? &o->depthStencil : nullptr;
}
const RasterizerDesc* RecordingDevice::GetRasterizerDesc(RasterizerState s) const
{
    const Object* o = Find(s.id, K_Rasterizer);
    return o ? &o->rasterizer : nullptr;
}
const SamplerDesc* RecordingDevice::GetSamplerDesc(SamplerState s) const
{
    const Object* o = Find(s.id, K_Sampler);
    return o ? &o->sampler : nullptr;
}
const BufferDesc* RecordingDevice::GetBufferDesc(BufferHandle b) const
{
    const Object* o = Find(b.id, K_Buffer);
    return o ? &o->buffer : nullptr;
}
const std::vector<uint8_t>* RecordingDevice::GetBufferBytes(BufferHandle b) const
{
    const Object* o = Find(b.id, K_Buffer);
    return o ? &o->bytes : nullptr;
}
const TextureDesc* RecordingDevice::GetTextureDesc(TextureHandle t) const
{
    const Object* o = Find(t.id, K_Texture);
    return o ? &o->texture : nullptr;
}
const std::vector<uint8_t>* RecordingDevice::GetTextureBytes(TextureHandle t) const
{
    const Object* o = Find(t.id, K_Texture);
    return o ? &o->bytes : nullptr;
}
const std::vector<InputElementDesc>* RecordingDevice::GetInputElements(InputLayout l) const
{
    const Object* o = Find(l.id, K_InputLayout);
    return o ? &o->elements : nullptr;
}
// Takes a vertex or pixel shader id without checking the kind; an unknown id and an object that is
// not a shader both give an empty string.
std::string RecordingDevice::GetShaderSource(uint32_t shaderId) const
{
    auto it = m_objects.find(shaderId);
    return it == m_objects.end() ? std::string() : it->second->source;
}
// Returns the texture id behind a view, or 0 for an unknown id and for objects that are not views.
uint32_t RecordingDevice::GetViewTarget(uint32_t viewId) const
{
    auto it = m_objects.find(viewId);
    return it == m_objects.end() ? 0 : it->second->target;
}

// Stores pixels for the top level only: mipLevels is kept in the description, but no memory is set
// aside for further levels and only initial[0] is read.
Result RecordingDevice::CreateTexture2D(const TextureDesc& desc, const SubresourceData* initial, TextureHandle* out)
{
    *out = {};
    Record("CreateTexture2D", {desc.width, desc.height, desc.mipLevels, static_cast<uint64_t>(desc.format),
                               desc.bindFlags});
    Result r;
    if (TakeFailure("CreateTexture2D", &r)) return r;
    // A texel size of 0 marks a format without a texture form, which is refused below together
    // with empty dimensions.
    uint32_t texel = FormatTexelSize(desc.format);
    if (desc.width == 0 || desc.height == 0 || texel == 0) return result::InvalidArg;
    auto obj = std::make_unique<Object>();
    obj->kind = K_Texture;
    obj->texture = desc;
    obj->bytes.assign(static_cast<size_t>(desc.width) * desc.height * texel, 0);
    if (initial && initial[0].data) {
        const uint8_t* src = static_cast<const uint8_t*>(initial[0].data);
        // Copied row by row because the source may be padded while the stored copy is not. For a
        // 3x2 texture of 4-byte texels with rowPitch 16, row 1 is read from byte 16 and stored at
        // byte 12.
        for (uint32_t row = 0; row < desc.height; ++row)
            std::memcpy(&obj->bytes[static_cast<size_t>(row) * desc.width * texel], src + static_cast<size_t>(row) * initial[0].rowPitch,
                        static_cast<size_t>(desc.width) * texel);
    }
    out->id = Add(std::move(obj));
    return result::Ok;
}

Result RecordingDevice::GetTextureDesc(TextureHandle texture, TextureDesc* out) const
{
    const Object* o = Find(texture.id, K_Texture);
    if (!o) return result::InvalidArg;
    *out = o->texture;
    return result::Ok;
}

// Common body of the three view calls; the call name is both the log entry and the key for planned
// failures. The texture must exist, but its bindFlags are not compared with the kind of view.
Result RecordingDevice::CreateView(const char* call, uint32_t texture, int kind, uint32_t* out)
{
    *out = 0;
    Record(call, {texture});
    Result r;
    if (TakeFailure(call, &r)) return r;
    Object* t = Find(texture, K_Texture);
    if (!t) return result::InvalidArg;
    // The view keeps its texture alive: the caller may release the texture handle first, and the
    // texture goes only when the last view does.
    ++t->refs;
    auto obj = std::make_unique<Object>();
    obj->kind = kind;
    obj->target = texture;
    *out = Add(std::move(obj));
    return result::Ok;
}

Result RecordingDevice::CreateShaderResourceView(TextureHandle texture, ShaderResourceView* out)
{
    return CreateView("CreateShaderResourceView", texture.id, K_SRV, &out->id);
}
Result RecordingDevice::CreateRenderTargetView(TextureHandle texture, RenderTargetView* out)
{
    return CreateView("CreateRenderTargetView", texture.id, K_RTV, &out->id);
}
Result RecordingDevice::CreateDepthStencilView(TextureHandle texture, DepthStencilView* out)
{
    return CreateView("CreateDepthStencilView", texture.id, K_DSV, &out->id);
}

// multisampleCounts is a mask whose bit values are the sample counts themselves: with 4 | 8, a
// count of 4 reports one quality level and a count of 2 reports none. A count of 1 is supported
// whatever the mask says. On a planned failure levels is not written.
Result RecordingDevice::CheckMultisampleQualityLevels(Format format, uint32_t sampleCount, uint32_t* levels)
{
    Record("CheckMultisampleQualityLevels", {static_cast<uint64_t>(format), sampleCount});
    Result r;
    if (TakeFailure("CheckMultisampleQualityLevels", &r)) return r;
    *levels = (sampleCount == 1 || (sampleCount < 32 && (m_options.multisampleCounts & sampleCount))) ? 1 : 0;
    return result::Ok;
}

Result RecordingDevice::CreateBuffer(const BufferDesc& desc, const void* initial, BufferHandle* out)
{
    *out = {};
    Record("CreateBuffer", {desc.byteWidth, static_cast<uint64_t>(desc.usage), desc.bindFlags});
    Result r;
    if (TakeFailure("CreateBuffer", &r)) return r;
    if (desc.byteWidth == 0) return result::InvalidArg;
    auto obj = std::make_unique<Object>();
    obj->kind = K_Buffer;
    obj->buffer = desc;
    obj->bytes.assign(desc.byteWidth, 0);
    // The caller must supply byteWidth readable bytes; without initial data the buffer stays
    // zeroed.
    if (initial) std::memcpy(obj->bytes.data(), initial, desc.byteWidth);
    out->id = Add(std::move(obj));
    return result::Ok;
}

Result RecordingDevice::CreateBlendState(const BlendDesc& desc, BlendState* out)
{
    *out = {};
    Record("CreateBlendState");
    Result r;
    if (TakeFailure("CreateBlendState", &r)) return r;
    const RenderTargetBlendDesc& t = desc.target[0];
    // Colour factors have no meaning in the alpha equation, and Direct3D refuses them there. Only
    // target 0 is examined, and only with blending enabled.
    auto colour = [](Blend b) {
        return b == Blend::SrcColor || b == Blend::InvSrcColor || b == Blend::DestColor || b == Blend::InvDestColor;
    };
    if (t.blendEnable && (colour(t.srcBlendAlpha) || colour(t.destBlendAlpha))) return result::InvalidArg;
    auto obj = std::make_unique<Object>();
    obj->kind = K_Blend;
    obj->blend = desc;
    out->id = Add(std::move(obj));
    // A second copy that outlives the object, read by BlendDescMade.
    m_blendsMade[out->id] = desc;
    return result::Ok;
}

Result RecordingDevice::CreateDepthStencilState(const DepthStencilDesc& desc, DepthStencilState* out)
{
    *out = {};
    Record("CreateDepthStencilState");
    Result r;
    if (TakeFailure("CreateDepthStencilState", &r)) return r;
    auto obj = std::make_unique<Object>();
    obj->kind = K_DepthStencil;
    obj->depthStencil = desc;
    out->id = Add(std::move(obj));
    m_depthStencilsMade[out->id] = desc;
    return result::Ok;
}

Result RecordingDevice::CreateRasterizerState(const RasterizerDesc& desc, RasterizerState* out)
{
    *out = {};
    Record("CreateRasterizerState");
    Result r;
    if (TakeFailure("CreateRasterizerState", &r)) return r;
    auto obj = std::make_unique<Object>();
    obj->kind = K_Rasterizer;
    obj->rasterizer = desc;
    out->id = Add(std::move(obj));
    return result::Ok;
}

Result RecordingDevice::CreateSamplerState(const SamplerDesc& desc, SamplerState* out)
{
    *out = {};
    Record("CreateSamplerState");
    Result r;
    if (TakeFailure("CreateSamplerState", &r)) return r;
    auto obj = std::make_unique<Object>();
    obj->kind = K_Sampler;
    obj->sampler = desc;
    out->id = Add(std::move(obj));
    return result::Ok;
}

Result RecordingDevice::CreateVertexShader(const char* source, VertexShader* out)
{
    *out = {};
    Record("CreateVertexShader");
    Result r;
    if (TakeFailure("CreateVertexShader", &r)) return r;
    // Source text is stored as given and not compiled, so a null pointer is the only source
    // refused here.
    if (!source) return result::InvalidArg;
    auto obj = std::make_unique<Object>();
    obj->kind = K_VertexShader;
    obj->source = source;
    out->id = Add(std::move(obj));
    return result::Ok;
}

Result RecordingDevice::CreatePixelShader(const char* source, PixelShader* out)
{
    *out = {};
    Record("CreatePixelShader");
    Result r;
    if (TakeFailure("CreatePixelShader", &r)) return r;
    if (!source) return result::InvalidArg;
    auto obj = std::make_unique<Object>();
    obj->kind = K_PixelShader;
    obj->source = source;
    out->id = Add(std::move(obj));
    return result::Ok;
}

// Checks only that both ids name live shaders of the right stage; their sources are not compared
// and nothing is stored.
Result RecordingDevice::LinkShaders(VertexShader vs, PixelShader ps)
{
    Record("LinkShaders", {vs.id, ps.id});
    Result r;
    if (TakeFailure("LinkShaders", &r)) return r;
    if (!Find(vs.id, K_VertexShader) || !Find(ps.id, K_PixelShader)) return result::InvalidArg;
    return result::Ok;
}

Result RecordingDevice::CreateInputLayout(const InputElementDesc* elements, uint32_t count, VertexShader shader,
                                          InputLayout* out)
{
    *out = {};
    Record("CreateInputLayout", {count, shader.id});
    Result r;
    if (TakeFailure("CreateInputLayout", &r)) return r;
    if (!Find(shader.id, K_VertexShader)) return result::InvalidArg;
    auto obj = std::make_unique<Object>();
    obj->kind = K_InputLayout;
    obj->names.reserve(count);
    // All names are copied before any pointer is taken. Growing the vector while pointers were
    // being collected could move short strings, whose characters lie inside the string object, and
    // leave semanticName dangling. A null name becomes an empty string.
    for (uint32_t i = 0; i < count; ++i) obj->names.emplace_back(elements[i].semanticName ? elements[i].semanticName : "");
    for (uint32_t i = 0; i < count; ++i) {
        InputElementDesc e = elements[i];
        // Points the copied element at our own string, so the caller's array and names may go away
        // after the call. Handing the Object to the table moves only the unique_ptr, so these
        // pointers hold.
        e.semanticName = obj->names[i].c_str();
        obj->elements.push_back(e);
    }
    out->id = Add(std::move(obj));
    return result::Ok;
}

// Drops one reference and erases the object at zero; unknown ids are ignored and not logged. With
// texture 1 and its view 2, Release(1) leaves the texture with one reference; Release(2) then
// erases the view, logs a second Release of 1 and erases the texture.
void RecordingDevice::Release(uint32_t id)
{
    auto it = m_objects.find(id);
    if (it == m_objects.end()) return;
    Record("Release", {id});
    if (--it->second->refs > 0) return;
    // Read before the erase, which destroys the object the iterator refers to.
    uint32_t target = it->second->target;
    m_objects.erase(it);
    if (target) Release(target);
}

Result RecordingDevice::CreateSwapChain(platform::window::Window* /*window*/, const SwapChainDesc& desc,
                                        std::unique_ptr<SwapChain>* out)
{
    out->reset();
    Record("CreateSwapChain", {desc.width, desc.height, static_cast<uint64_t>(desc.format), desc.bufferCount,
                               desc.windowed ? 1u : 0u});
    Result r;
    if (TakeFailure("CreateSwapChain", &r)) return r;
    if (m_options.failSwapChain) return result::Fail;
    // The constructor creates the back buffer through ResizeBuffers, so the log gains
    // SwapChain.ResizeBuffers and CreateTexture2D entries after CreateSwapChain.
    auto sc = std::make_unique<RecordingSwapChain>(this, desc);
    TextureHandle buffer;
    // A constructor cannot return a result, so a failed back buffer shows up here as a missing
    // one. The caller then gets the general Fail, not the code that was planned for the inner
    // call.
    if (Failed(sc->GetBuffer(&buffer))) return result::Fail;
    *out = std::move(sc);
    return result::Ok;
}

// Like the other binding calls, this takes no reference and does not check the handle; a released
// object stays bound by id and simply is not found later.
void RecordingDevice::IASetInputLayout(InputLayout layout)
{
    Record("IASetInputLayout", {layout.id});
    m_bound.layout = layout;
}
void RecordingDevice::IASetVertexBuffer(BufferHandle buffer, uint32_t stride, uint32_t offset)
{
    Record("IASetVertexBuffer", {buffer.id, stride, offset});
    m_bound.vertexBuffer = buffer;
    m_bound.stride = stride;
    m_bound.offset = offset;
}
void RecordingDevice::IASetPrimitiveTopology(Topology topology)
{
    Record("IASetPrimitiveTopology", {static_cast<uint64_t>(topology)});
    m_bound.topology = topology;
}
void RecordingDevice::VSSetShader(VertexShader shader)
{
    Record("VSSetShader", {shader.id});
    m_bound.vs = shader;
}
void RecordingDevice::PSSetShader(PixelShader shader)
{
    Record("PSSetShader", {shader.id});
    m_bound.ps = shader;
}
void RecordingDevice::VSSetConstantBuffers(uint32_t start, uint32_t count, const BufferHandle* buffers)
{
    // The scratch vector is shared by the calls with variable-length arguments, so it has to be
    // refilled from the start each time. The entry reads start, count, then the ids.
    std::vector<uint64_t>& args = m_scratch;
    args.assign({start, count});
    for (uint32_t i = 0; i < count; ++i) {
        args.push_back(buffers[i].id);
        // Slots past the limit are logged but not bound: with start 12 and count 3, slots 12 and
        // 13 are stored and slot 14 appears only in the log.
        if (start + i < ConstantBufferSlots) m_bound.vsBuffers[start + i] = buffers[i];
    }
    Record("VSSetConstantBuffers", args);
}
void RecordingDevice::PSSetConstantBuffers(uint32_t start, uint32_t count, const BufferHandle* buffers)
{
    std::vector<uint64_t>& args = m_scratch;
    args.assign({start, count});
    for (uint32_t i = 0; i < count; ++i) {
        args.push_back(buffers[i].id);
        if (start + i < ConstantBufferSlots) m_bound.psBuffers[start + i] = buffers[i];
    }
    Record("PSSetConstantBuffers", args);
}
void RecordingDevice::PSSetShaderResources(uint32_t start, uint32_t count, const ShaderResourceView* views)
{
    std::vector<uint64_t>& args = m_scratch;
    args.assign({start, count});
    for (uint32_t i = 0; i < count; ++i) {
        args.push_back(views[i].id);
        // The bound state has TextureSlots entries, so higher slots reach only the log.
        if (start + i < TextureSlots) m_bound.textures[start + i] = views[i];
    }
    Record("PSSetShaderResources", args);
}
void RecordingDevice::PSSetSamplers(uint32_t start, uint32_t count, const SamplerState* samplers)
{
    std::vector<uint64_t>& args = m_scratch;
    args.assign({start, count});
    for (uint32_t i = 0; i < count; ++i) {
        args.push_back(samplers[i].id);
        if (start + i < TextureSlots) m_bound.samplers[start + i] = samplers[i];
    }
    Record("PSSetSamplers", args);
}
void RecordingDevice::OMSetBlendState(BlendState state, const float factor[4], uint32_t sampleMask)
{
    Record("OMSetBlendState", {state.id, sampleMask});
    m_bound.blend = state;
    // A null factor stands for 1 in all four channels, as in Direct3D. The factor is kept in the
    // bound state but is not part of the log entry.
    for (int i = 0; i < 4; ++i) m_bound.blendFactor[i] = factor ? factor[i] : 1.0f;
    m_bound.sampleMask = sampleMask;
}
void RecordingDevice::OMSetDepthStencilState(DepthStencilState state, uint32_t stencilRef)
{
    Record("OMSetDepthStencilState", {state.id, stencilRef});
    m_bound.depthStencil = state;
    m_bound.stencilRef = stencilRef;
}
void RecordingDevice::RSSetState(RasterizerState state)
{
    Record("RSSetState", {state.id});
    m_bound.rasterizer = state;
}
void RecordingDevice::RSSetViewport(const Viewport& v)
{
    // The log takes integers, so fractions are cut off here and the depth range is left out; the
    // bound state keeps the exact viewport.
    Record("RSSetViewport", {static_cast<uint64_t>(v.x), static_cast<uint64_t>(v.y), static_cast<uint64_t>(v.width),
                             static_cast<uint64_t>(v.height)});
    m_bound.viewport = v;
}
void RecordingDevice::RSSetScissorRect(const Rect& r)
{
    // Negative coordinates are sign-extended to 64 bits, so -1 is logged as the largest uint64_t
    // value.
    Record("RSSetScissorRect", {static_cast<uint64_t>(r.left), static_cast<uint64_t>(r.top),
                                static_cast<uint64_t>(r.right), static_cast<uint64_t>(r.bottom)});
    m_bound.scissor = r;
}
void RecordingDevice::OMSetRenderTargets(uint32_t count, const RenderTargetView* views, DepthStencilView depth)
{
    std::vector<uint64_t>& args = m_scratch;
    args.assign({count});
    // Runs over all four slots, not just count, so targets left from an earlier call are unbound.
    // With count 1, view 7 and depth 9, the entry is {1, 7, 9} and slots 1 to 3 become empty. Null
    // views unbind every target.
    for (uint32_t i = 0; i < 4; ++i) {
        m_bound.targets[i] = (views && i < count) ? views[i] : RenderTargetView{};
        if (i < count) args.push_back(m_bound.targets[i].id);
    }
    args.push_back(depth.id);
    m_bound.targetCount = count;
    m_bound.depth = depth;
    Record("OMSetRenderTargets", args);
}
// Logs the colour but leaves the texture's bytes alone, so ReadPixels does not see a clear.
void RecordingDevice::ClearRenderTargetView(RenderTargetView view, const float rgba[4])
{
    uint32_t packed = 0;
    for (int i = 0; i < 4; ++i) {
        // Clamped to 0..1 and rounded to the nearest byte, red lowest: {1, 0.5, 0, 1} gives 255,
        // 128, 0, 255 and is logged as 0xFF0080FF.
        float c = rgba[i] < 0 ? 0 : (rgba[i] > 1 ? 1 : rgba[i]);
        packed |= static_cast<uint32_t>(c * 255.0f + 0.5f) << (8 * i);
    }
    Record("ClearRenderTargetView", {view.id, packed});
}
void RecordingDevice::ClearDepthStencilView(DepthStencilView view, uint32_t clearFlags, float depth, uint8_t stencil)
{
    uint32_t bits;
    // The float's bit pattern is logged so that no precision is lost: a depth of 1.0 appears as
    // 0x3F800000.
    std::memcpy(&bits, &depth, 4);
    Record("ClearDepthStencilView", {view.id, clearFlags, bits, stencil});
}
// Rasterizes nothing. With draw keeping on, it copies the data rather than only the ids, because
// buffers may be rewritten or released before the record is examined.
void RecordingDevice::Draw(uint32_t vertexCount, uint32_t startVertex)
{
    Record("Draw", {vertexCount, startVertex});
    if (!m_keepDraws) return;
    DrawRecord d;
    d.bound = m_bound;
    d.vertexCount = vertexCount;
    d.startVertex = startVertex;
    if (const Object* b = Find(m_bound.vertexBuffer.id, K_Buffer)) {
        // Computed in size_t so that the products do not wrap at 32 bits. Offset 16, stride 20,
        // start vertex 4 and 3 vertices give bytes 96 to 156.
        const size_t begin = size_t{m_bound.offset} + size_t{startVertex} * m_bound.stride;
        const size_t end = begin + size_t{vertexCount} * m_bound.stride;
        // A range running past the buffer leaves vertices empty instead of copying part of it.
        if (end <= b->bytes.size()) d.vertices.assign(b->bytes.begin() + begin, b->bytes.begin() + end);
    }
    // Only slot 0 of each stage is copied; other slots can be followed through the handles in
    // d.bound.
    if (const Object* c = Find(m_bound.vsBuffers[0].id, K_Buffer)) d.vertexConstants = c->bytes;
    if (const Object* c = Find(m_bound.psBuffers[0].id, K_Buffer)) d.pixelConstants = c->bytes;
    if (const SamplerDesc* sampler = GetSamplerDesc(m_bound.samplers[0])) d.sampler0 = *sampler;
    m_keptDraws.push_back(std::move(d));
}

// Has no result to return, so unknown ids, null data and regions out of bounds are logged and then
// ignored.
void RecordingDevice::UpdateSubresource(uint32_t resourceId, uint32_t level, const Box* box, const void* data,
                                        uint32_t rowPitch)
{
    Record("UpdateSubresource", {resourceId, level});
    auto it = m_objects.find(resourceId);
    if (it == m_objects.end() || !data) return;
    Object& o = *it->second;
    const uint8_t* src = static_cast<const uint8_t*>(data);
    if (o.kind == K_Buffer) {
        // For buffers the box's left and right are byte offsets, and data starts with the byte
        // meant for left.
        uint32_t from = box ? box->left : 0;
        uint32_t to = box ? box->right : o.buffer.byteWidth;
        if (to <= o.bytes.size() && from < to) std::memcpy(&o.bytes[from], src, to - from);
    } else if (o.kind == K_Texture && level == 0) {
        uint32_t texel = FormatTexelSize(o.texture.format);
        Box b = box ? *box : Box{0, 0, 0, o.texture.width, o.texture.height, 1};
        if (b.right > o.texture.width || b.bottom > o.texture.height || b.left >= b.right || b.top >= b.bottom) return;
        // A pitch of 0 means tightly packed source rows. For the box [2,4) x [1,3) in an 8-wide
        // texture of 4-byte texels, the pitch becomes 8 and the first row lands at byte (1*8+2)*4
        // = 40.
        uint32_t pitch = rowPitch ? rowPitch : (b.right - b.left) * texel;
        for (uint32_t row = b.top; row < b.bottom; ++row)
            std::memcpy(&o.bytes[(static_cast<size_t>(row) * o.texture.width + b.left) * texel],
                        src + static_cast<size_t>(row - b.top) * pitch, static_cast<size_t>(b.right - b.left) * texel);
    }
}

// Hands out the buffer's own storage, so writes count at once and Unmap has nothing to copy. The
// kind is only logged: WriteDiscard keeps the old contents as well.
Result RecordingDevice::Map(BufferHandle buffer, MapKind kind, void** data)
{
    *data = nullptr;
    Record("Map", {buffer.id, static_cast<uint64_t>(kind)});
    Result r;
    if (TakeFailure("Map", &r)) return r;
    Object* o = Find(buffer.id, K_Buffer);
    // Only dynamic buffers can be mapped; others have to go through UpdateSubresource.
    if (!o || o->buffer.usage != Usage::Dynamic) return result::InvalidArg;
    o->mapped = true;
    *data = o->bytes.data();
    return result::Ok;
}

void RecordingDevice::Unmap(BufferHandle buffer)
{
    Record("Unmap", {buffer.id});
    if (Object* o = Find(buffer.id, K_Buffer)) o->mapped = false;
}

void RecordingDevice::Flush() { Record("Flush"); }

// Writes w*h*4 bytes, rows tightly packed in stored order; rgba must have room for them. The
// rectangle must be non-empty and lie inside the texture. Planned failures are not consulted here.
Result RecordingDevice::ReadPixels(TextureHandle texture, int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* rgba)
{
    Record("ReadPixels", {texture.id, static_cast<uint64_t>(x), static_cast<uint64_t>(y), static_cast<uint64_t>(w),
                          static_cast<uint64_t>(h)});
    const Object* o = Find(texture.id, K_Texture);
    if (!o || x < 0 || y < 0 || w <= 0 || h <= 0 || static_cast<uint32_t>(x + w) > o->texture.width ||
        static_cast<uint32_t>(y + h) > o->texture.height)
        return result::InvalidArg;
    // Only this format is copied as it is; for others the output is filled with zeros and the call
    // still succeeds.
    bool rgbaBytes = o->texture.format == Format::R8G8B8A8_Unorm;
    for (int32_t row = 0; row < h; ++row)
        for (int32_t col = 0; col < w; ++col) {
            uint8_t* d = rgba + (static_cast<size_t>(row) * w + col) * 4;
            if (rgbaBytes)
                std::memcpy(d, &o->bytes[(static_cast<size_t>(y + row) * o->texture.width + x + col) * 4], 4);
            else
                std::memset(d, 0, 4);
        }
    return result::Ok;
}

// The result of ResizeBuffers is dropped here; on failure m_buffer stays empty, which GetBuffer
// reports.
RecordingSwapChain::RecordingSwapChain(RecordingDevice* device, const SwapChainDesc& desc)
    : m_device(device), m_desc(desc)
{
    m_fullscreen = !desc.windowed;
    ResizeBuffers(desc.bufferCount, desc.width, desc.height, desc.format);
}

RecordingSwapChain::~RecordingSwapChain()
{
    // The device may have been destroyed first. Comparing the pointer does not touch it, whereas
    // calling Release on a destroyed device would.
    if (RecordingDevice::Last() == m_device) m_device->Release(m_buffer);
}

// Takes no reference for the caller: the handle belongs to the swap chain and is released by the
// next resize.
Result RecordingSwapChain::GetBuffer(TextureHandle* out)
{
    m_device->Record("SwapChain.GetBuffer");
    *out = m_buffer;
    return m_buffer ? result::Ok : result::Fail;
}

// Replaces the back buffer with a new, zeroed texture under a new id. Format::Unknown and a
// bufferCount of 0 keep the current values. A failure planned for this call leaves the old buffer
// in place.
Result RecordingSwapChain::ResizeBuffers(uint32_t bufferCount, uint32_t width, uint32_t height, Format format)
{
    m_device->Record("SwapChain.ResizeBuffers", {bufferCount, width, height, static_cast<uint64_t>(format)});
    Result r;
    if (m_device->TakeFailure("SwapChain.ResizeBuffers", &r)) return r;
    if (format == Format::Unknown) format = m_desc.format;
    TextureDesc td;
    // CreateTexture2D refuses empty dimensions, so a zero side becomes 1: 0x600 gives a 1x600
    // buffer.
    td.width = width ? width : 1;
    td.height = height ? height : 1;
    td.format = format;
    td.bindFlags = Bind_RenderTarget | Bind_ShaderResource;
    // Views made on the old buffer still hold references, so its texture lives on until they are
    // released too.
    m_device->Release(m_buffer);
    // CreateTexture2D empties m_buffer before it can fail, so no released handle is left behind;
    // m_desc then still holds the old size.
    r = m_device->CreateTexture2D(td, nullptr, &m_buffer);
    if (Failed(r)) return r;
    m_desc.width = td.width;
    m_desc.height = td.height;
    m_desc.format = format;
    if (bufferCount) m_desc.bufferCount = bufferCount;
    return result::Ok;
}

Result RecordingSwapChain::Present(uint32_t syncInterval)
{
    m_device->Record("SwapChain.Present", {syncInterval});
    // Counted before the failure check, so failed presents are included.
    ++m_presents;
    Result r;
    if (m_device->TakeFailure("SwapChain.Present", &r)) return r;
    return result::Ok;
}

Result RecordingSwapChain::SetFullscreenState(bool fullscreen)
{
    m_device->Record("SwapChain.SetFullscreenState", {fullscreen ? 1u : 0u});
    Result r;
    if (m_device->TakeFailure("SwapChain.SetFullscreenState", &r)) return r;
    // Reached only without a planned failure; a refused switch keeps the previous mode.
    m_fullscreen = fullscreen;
    return result::Ok;
}

// Picks the first listed level that does not exceed highestLevel, so the caller lists them in
// order of preference. With highestLevel 0xA100 and the list 0xB000, 0xA100, 0xA000, the first is
// skipped and 0xA100 is chosen. On failure out is empty and chosenLevel is not written.
Result CreateRecordingDevice(DriverType driver, const uint32_t* featureLevels, uint32_t levelCount,
                             platform::window::Window* /*window*/, std::unique_ptr<Device>* out, uint32_t* chosenLevel)
{
    out->reset();
    const RecordingDevice::Options& o = RecordingDevice::NextOptions();
    // Affects the hardware driver only, so a caller that falls back to Warp can still get a
    // device.
    if (driver == DriverType::Hardware && o.failHardware) return result::Unsupported;
    if (driver != DriverType::Hardware && driver != DriverType::Warp) return result::Unsupported;
    uint32_t level = 0;
    for (uint32_t i = 0; i < levelCount; ++i) {
        if (featureLevels[i] > o.highestLevel) {
            // Refuses the whole list at the first level that is too high, as a Direct3D runtime
            // does with a level it does not know. Entries after an accepted level are not looked
            // at.
            if (o.refuseUnknownLevels) return result::InvalidArg;
            continue;
        }
        level = featureLevels[i];
        break;
    }
    if (levelCount == 0) level = o.highestLevel;
    // Still 0 when every listed level was too high.
    if (!level) return result::Unsupported;
    if (chosenLevel) *chosenLevel = level;
    *out = std::make_unique<RecordingDevice>(level, driver, o);
    return result::Ok;
}

} // namespace platform::gfx
