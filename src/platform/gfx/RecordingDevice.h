// A device that draws nothing: it keeps every call, every state description and every byte
// written to its buffers and textures, so tests can check exactly what the renderer asked
// for. Failures can be injected per call name.
#pragma once

#include "platform/gfx/Device.h"

#include <map>
#include <string>
#include <vector>

namespace platform::gfx {

class RecordingDevice final : public Device
{
public:
    struct Call
    {
        std::string name;
        std::vector<uint64_t> args;
    };

    // How the next devices made by CreateRecordingDevice behave.
    struct Options
    {
        uint32_t highestLevel = feature::Level_11_0; // highest feature level supported
        bool refuseUnknownLevels = false; // a list with levels above the highest fails with InvalidArg
        bool failHardware = false;        // the hardware driver fails; WARP works
        uint32_t multisampleCounts = 0;   // bit n set: sample count n supported (e.g. 2 | 4)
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
    void Record(const std::string& name, std::vector<uint64_t> args = {});
    bool TakeFailure(const std::string& name, Result* r);

private:
    struct Object;
    uint32_t Add(std::unique_ptr<Object> obj);
    Object* Find(uint32_t id, int kind);
    const Object* Find(uint32_t id, int kind) const;
    Result CreateView(const char* call, uint32_t texture, int kind, uint32_t* out);

    uint32_t m_level;
    DriverType m_driver;
    Options m_options;
    Result m_removedReason = result::Ok;
    std::string m_lastError;
    std::vector<Call> m_calls;
    std::map<std::string, std::vector<Result>> m_failures;
    std::map<uint32_t, std::unique_ptr<Object>> m_objects;
    uint32_t m_nextId = 0;
    Bound m_bound;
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
