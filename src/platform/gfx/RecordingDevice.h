// A device that draws nothing: it keeps every call, every state description and every byte
// written to its buffers and textures, so tests can check exactly what the renderer asked
// for. Failures can be injected per call name.
#pragma once

#include "platform/gfx/Device.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform::gfx {

// The name of a recorded call. Every name is a string literal of the device, so a call keeps only
// the pointer; it compares and prints as the text.
class RecordedCallName
{
public:
    RecordedCallName(const char* text = "") : m_text(text) {}
    const char* c_str() const { return m_text; }
    std::string_view view() const { return m_text; }
    operator std::string() const { return m_text; }
    friend bool operator==(const RecordedCallName& a, const char* b) { return std::strcmp(a.m_text, b) == 0; }
    friend bool operator==(const RecordedCallName& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const RecordedCallName& a, const std::string& b) { return a.view() == b; }
    friend bool operator==(const RecordedCallName& a, const RecordedCallName& b) { return a.view() == b.view(); }
    friend std::ostream& operator<<(std::ostream& out, const RecordedCallName& n) { return out << n.m_text; }

private:
    const char* m_text;
};

// The arguments of a recorded call, held in the call itself (no call of the device takes more).
class RecordedCallArgs
{
public:
    static constexpr size_t Capacity = 16;
    RecordedCallArgs() = default;
    RecordedCallArgs(const uint64_t* values, size_t count)
    {
        if (count > Capacity) throw std::length_error("recorded call with too many arguments");
        m_count = count;
        if (count > 0) std::memcpy(m_values, values, count * sizeof(uint64_t));
    }
    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    uint64_t operator[](size_t i) const { return m_values[i]; }
    uint64_t at(size_t i) const
    {
        if (i >= m_count) throw std::out_of_range("recorded call argument");
        return m_values[i];
    }
    uint64_t front() const { return m_values[0]; }
    uint64_t back() const { return m_values[m_count - 1]; }
    const uint64_t* data() const { return m_values; }
    const uint64_t* begin() const { return m_values; }
    const uint64_t* end() const { return m_values + m_count; }
    operator std::vector<uint64_t>() const { return std::vector<uint64_t>(begin(), end()); }
    friend bool operator==(const RecordedCallArgs& a, const std::vector<uint64_t>& b)
    {
        return a.m_count == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }
    friend bool operator==(const RecordedCallArgs& a, const RecordedCallArgs& b)
    {
        return a.m_count == b.m_count && std::equal(a.begin(), a.end(), b.begin());
    }
    friend std::ostream& operator<<(std::ostream& out, const RecordedCallArgs& a)
    {
        out << '{';
        for (size_t i = 0; i < a.m_count; ++i) out << (i ? ", " : "") << a.m_values[i];
        return out << '}';
    }

private:
    size_t m_count = 0;
    uint64_t m_values[Capacity];
};

class RecordingDevice final : public Device
{
public:
    // One call as it was made: plain data, so that recording a call allocates nothing once the list
    // has grown to a frame's calls.
    struct Call
    {
        RecordedCallName name;
        RecordedCallArgs args;
    };

    // How the next devices made by CreateRecordingDevice behave.
    struct Options
    {
        uint32_t highestLevel = feature::Level_11_0; // highest feature level supported
        bool refuseUnknownLevels = false; // a list with levels above the highest fails with InvalidArg
        bool failHardware = false;        // the hardware driver fails; WARP works
        uint32_t multisampleCounts = 0;   // bit n set: sample count n supported (e.g. 2 | 4)
        bool failSwapChain = false;       // CreateSwapChain fails
    };
    static Options& NextOptions();
    // The most recently created recording device still alive (null when none).
    static RecordingDevice* Last();

    RecordingDevice(uint32_t featureLevel, DriverType driver, const Options& options);
    ~RecordingDevice() override;

    // --- inspection -------------------------------------------------------------------
    const std::vector<Call>& Calls() const { return m_calls; }
    void ClearCalls() { m_calls.clear(); }
    size_t CountCalls(const std::string& name) const;
    DriverType Driver() const { return m_driver; }
    size_t LiveObjects() const { return m_objects.size(); }
    bool IsLive(uint32_t id) const { return m_objects.count(id) != 0; }

    const BlendDesc* GetBlendDesc(BlendState s) const;
    // The descriptions states were made with, also after they were released (a draw's states, read afterwards).
    const BlendDesc* BlendDescMade(BlendState s) const;
    const DepthStencilDesc* DepthStencilDescMade(DepthStencilState s) const;
    const DepthStencilDesc* GetDepthStencilDesc(DepthStencilState s) const;
    const RasterizerDesc* GetRasterizerDesc(RasterizerState s) const;
    const SamplerDesc* GetSamplerDesc(SamplerState s) const;
    const BufferDesc* GetBufferDesc(BufferHandle b) const;
    const std::vector<uint8_t>* GetBufferBytes(BufferHandle b) const;
    const std::vector<uint8_t>* GetTextureBytes(TextureHandle t) const; // level 0
    const std::vector<InputElementDesc>* GetInputElements(InputLayout l) const;
    std::string GetShaderSource(uint32_t shaderId) const;
    // The texture a view was made for.
    uint32_t GetViewTarget(uint32_t viewId) const;

    struct Bound
    {
        InputLayout layout;
        BufferHandle vertexBuffer;
        uint32_t stride = 0, offset = 0;
        Topology topology = Topology::Undefined;
        VertexShader vs;
        PixelShader ps;
        BufferHandle vsBuffers[ConstantBufferSlots];
        BufferHandle psBuffers[ConstantBufferSlots];
        ShaderResourceView textures[TextureSlots];
        SamplerState samplers[TextureSlots];
        BlendState blend;
        float blendFactor[4] = {1, 1, 1, 1};
        uint32_t sampleMask = 0xFFFFFFFF;
        DepthStencilState depthStencil;
        uint32_t stencilRef = 0;
        RasterizerState rasterizer;
        Viewport viewport;
        Rect scissor;
        RenderTargetView targets[4];
        uint32_t targetCount = 0;
        DepthStencilView depth;
    };
    const Bound& GetBound() const { return m_bound; }
    const TextureDesc* GetTextureDesc(TextureHandle t) const;

    // With draw keeping on, every Draw also keeps what it drew with: the bound state, the bytes of the vertices
    // it read and of each stage's first constant buffer (the vertex stage's matrices; a user shader's own
    // uniforms), so the draws of a frame can be replayed elsewhere as they were made, whatever the buffers hold
    // afterwards.
    struct DrawRecord
    {
        Bound bound;
        uint32_t vertexCount = 0;
        uint32_t startVertex = 0;
        std::vector<uint8_t> vertices;
        std::vector<uint8_t> vertexConstants;
        std::vector<uint8_t> pixelConstants;
        SamplerDesc sampler0; // of texture stage 0 (the default description when none is bound)
    };
    void KeepDraws(bool on) { m_keepDraws = on; }
    const std::vector<DrawRecord>& KeptDraws() const { return m_keptDraws; }
    void ClearKeptDraws() { m_keptDraws.clear(); }

    // --- failure injection --------------------------------------------------------------
    // The next call of that name returns the result (creation calls leave the handle null).
    void FailNext(const std::string& callName, Result r) { m_failures[callName].push_back(r); }
    void SetRemovedReason(Result r) { m_removedReason = r; }

    // --- Device -------------------------------------------------------------------------
    uint32_t GetFeatureLevel() const override { return m_level; }
    Result GetDeviceRemovedReason() const override { return m_removedReason; }
    const char* GetDescription() const override { return "Recording device"; }
    const char* GetLastError() const override { return m_lastError.c_str(); }
    Result CreateTexture2D(const TextureDesc& desc, const SubresourceData* initial, TextureHandle* out) override;
    Result GetTextureDesc(TextureHandle texture, TextureDesc* out) const override;
    Result CreateShaderResourceView(TextureHandle texture, ShaderResourceView* out) override;
    Result CreateRenderTargetView(TextureHandle texture, RenderTargetView* out) override;
    Result CreateDepthStencilView(TextureHandle texture, DepthStencilView* out) override;
    Result CheckMultisampleQualityLevels(Format format, uint32_t sampleCount, uint32_t* levels) override;
    Result CreateBuffer(const BufferDesc& desc, const void* initial, BufferHandle* out) override;
    Result CreateBlendState(const BlendDesc& desc, BlendState* out) override;
    Result CreateDepthStencilState(const DepthStencilDesc& desc, DepthStencilState* out) override;
    Result CreateRasterizerState(const RasterizerDesc& desc, RasterizerState* out) override;
    Result CreateSamplerState(const SamplerDesc& desc, SamplerState* out) override;
    Result CreateVertexShader(const char* source, VertexShader* out) override;
    Result CreatePixelShader(const char* source, PixelShader* out) override;
    Result LinkShaders(VertexShader vs, PixelShader ps) override;
    Result CreateInputLayout(const InputElementDesc* elements, uint32_t count, VertexShader shader,
                             InputLayout* out) override;
    void Release(uint32_t id) override;
    using Device::Release;
    Result CreateSwapChain(platform::window::Window* window, const SwapChainDesc& desc,
                           std::unique_ptr<SwapChain>* out) override;
    void IASetInputLayout(InputLayout layout) override;
    void IASetVertexBuffer(BufferHandle buffer, uint32_t stride, uint32_t offset) override;
    void IASetPrimitiveTopology(Topology topology) override;
    void VSSetShader(VertexShader shader) override;
    void PSSetShader(PixelShader shader) override;
    void VSSetConstantBuffers(uint32_t start, uint32_t count, const BufferHandle* buffers) override;
    void PSSetConstantBuffers(uint32_t start, uint32_t count, const BufferHandle* buffers) override;
    void PSSetShaderResources(uint32_t start, uint32_t count, const ShaderResourceView* views) override;
    void PSSetSamplers(uint32_t start, uint32_t count, const SamplerState* samplers) override;
    void OMSetBlendState(BlendState state, const float factor[4], uint32_t sampleMask) override;
    void OMSetDepthStencilState(DepthStencilState state, uint32_t stencilRef) override;
    void RSSetState(RasterizerState state) override;
    void RSSetViewport(const Viewport& viewport) override;
    void RSSetScissorRect(const Rect& rect) override;
    void OMSetRenderTargets(uint32_t count, const RenderTargetView* views, DepthStencilView depth) override;
    void ClearRenderTargetView(RenderTargetView view, const float rgba[4]) override;
    void ClearDepthStencilView(DepthStencilView view, uint32_t clearFlags, float depth, uint8_t stencil) override;
    void Draw(uint32_t vertexCount, uint32_t startVertex) override;
    void UpdateSubresource(uint32_t resourceId, uint32_t level, const Box* box, const void* data,
                           uint32_t rowPitch) override;
    Result Map(BufferHandle buffer, MapKind kind, void** data) override;
    void Unmap(BufferHandle buffer) override;
    void Flush() override;
    Result ReadPixels(TextureHandle texture, int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* rgba) override;

    // Swap chains record through their device.
    // The name must be a string literal (the call keeps the pointer).
    void Record(const char* name, std::initializer_list<uint64_t> args = {});
    void Record(const char* name, const std::vector<uint64_t>& args);
    bool TakeFailure(const char* name, Result* r);

private:
    struct Object;
    uint32_t Add(std::unique_ptr<Object> obj);
    Object* Find(uint32_t id, int kind);
    const Object* Find(uint32_t id, int kind) const;
    Result CreateView(const char* call, uint32_t texture, int kind, uint32_t* out);
    void Append(const char* name, const uint64_t* args, size_t count);

    uint32_t m_level;
    DriverType m_driver;
    Options m_options;
    Result m_removedReason = result::Ok;
    std::string m_lastError;
    std::vector<Call> m_calls;
    std::vector<uint64_t> m_scratch; // arguments of the calls that take a list of slots
    std::map<std::string, std::vector<Result>> m_failures;
    std::map<uint32_t, std::unique_ptr<Object>> m_objects;
    std::map<uint32_t, BlendDesc> m_blendsMade;
    std::map<uint32_t, DepthStencilDesc> m_depthStencilsMade;
    uint32_t m_nextId = 0;
    Bound m_bound;
    bool m_keepDraws = false;
    std::vector<DrawRecord> m_keptDraws;
};

// Swap chain of the recording device: its back buffer is a recorded texture; Present
// records the sync interval and returns a result that tests can set.
class RecordingSwapChain final : public SwapChain
{
public:
    RecordingSwapChain(RecordingDevice* device, const SwapChainDesc& desc);
    ~RecordingSwapChain() override;
    Result GetBuffer(TextureHandle* out) override;
    Result ResizeBuffers(uint32_t bufferCount, uint32_t width, uint32_t height, Format format) override;
    Result Present(uint32_t syncInterval) override;
    Result SetFullscreenState(bool fullscreen) override;
    bool GetFullscreenState() const override { return m_fullscreen; }
    SwapChainDesc GetDesc() const override { return m_desc; }
    uint32_t PresentCount() const { return m_presents; }

private:
    RecordingDevice* m_device;
    SwapChainDesc m_desc;
    TextureHandle m_buffer;
    bool m_fullscreen = false;
    uint32_t m_presents = 0;
};

// Device factory for SetDeviceFactory: makes a RecordingDevice per NextOptions().
Result CreateRecordingDevice(DriverType driver, const uint32_t* featureLevels, uint32_t levelCount,
                             platform::window::Window* window, std::unique_ptr<Device>* out, uint32_t* chosenLevel);

} // namespace platform::gfx
