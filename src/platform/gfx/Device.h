// The GPU stand-in: a device with an immediate context and a swap chain, in the shape the
// renderer drives. Two back ends implement it: GLDevice (OpenGL 3.3 core) and
// RecordingDevice (draws nothing, records every call for tests).
//
// Conventions shared by every back end:
// - texel row 0 is the top row, for uploads, render targets and read-back;
// - clip-space y grows upwards, depth runs 0..1 from near to far;
// - a triangle is front-facing when its vertices run clockwise on screen;
// - shaders are GLSL 3.30 text; vertex inputs are named <SEMANTIC><index>; uniform blocks
//   carry explicit bindings (see PixelBufferBindingBase), samplers explicit units;
// - matrices in constant buffers are read by the shaders as M * v, which equals the row
//   vector convention v x M of the renderer for matrices stored row after row.
#pragma once

#include "platform/gfx/GfxTypes.h"

#include <memory>

namespace platform::window {
class Window;
}

namespace platform::gfx {

class SwapChain
{
public:
    virtual ~SwapChain() = default;
    // The back buffer (a render-target texture owned by the swap chain).
    virtual Result GetBuffer(TextureHandle* out) = 0;
    // Re-creates the back buffer; every view of the old one must be released first.
    virtual Result ResizeBuffers(uint32_t bufferCount, uint32_t width, uint32_t height, Format format) = 0;
    // Shows the back buffer in the window; syncInterval 0 does not wait for the display.
    virtual Result Present(uint32_t syncInterval) = 0;
    // Full screen is the window made borderless over the whole display.
    virtual Result SetFullscreenState(bool fullscreen) = 0;
    virtual bool GetFullscreenState() const = 0;
    virtual SwapChainDesc GetDesc() const = 0;
};

class Device
{
public:
    virtual ~Device() = default;

    virtual uint32_t GetFeatureLevel() const = 0;
    // The reason of a device loss (Ok while the device works).
    virtual Result GetDeviceRemovedReason() const = 0;
    // Name of the back end and renderer for the device-information built-ins.
    virtual const char* GetDescription() const = 0;
    // Text of the last failure (shader compile or link log, or why a call failed).
    virtual const char* GetLastError() const = 0;

    // --- resources -------------------------------------------------------------------
    // initial: null, or one entry per mip level (desc.mipLevels of them; the whole chain for 0).
    virtual Result CreateTexture2D(const TextureDesc& desc, const SubresourceData* initial, TextureHandle* out) = 0;
    virtual Result GetTextureDesc(TextureHandle texture, TextureDesc* out) const = 0;
    virtual Result CreateShaderResourceView(TextureHandle texture, ShaderResourceView* out) = 0;
    virtual Result CreateRenderTargetView(TextureHandle texture, RenderTargetView* out) = 0;
    virtual Result CreateDepthStencilView(TextureHandle texture, DepthStencilView* out) = 0;
    virtual Result CheckMultisampleQualityLevels(Format format, uint32_t sampleCount, uint32_t* levels) = 0;
    virtual Result CreateBuffer(const BufferDesc& desc, const void* initial, BufferHandle* out) = 0;
    virtual Result CreateBlendState(const BlendDesc& desc, BlendState* out) = 0;
    virtual Result CreateDepthStencilState(const DepthStencilDesc& desc, DepthStencilState* out) = 0;
    virtual Result CreateRasterizerState(const RasterizerDesc& desc, RasterizerState* out) = 0;
    virtual Result CreateSamplerState(const SamplerDesc& desc, SamplerState* out) = 0;
    virtual Result CreateVertexShader(const char* source, VertexShader* out) = 0;
    virtual Result CreatePixelShader(const char* source, PixelShader* out) = 0;
    // Links a vertex and a pixel shader into one program now rather than at their first draw;
    // fails (the link log in GetLastError) when the two stages do not fit together.
    virtual Result LinkShaders(VertexShader vs, PixelShader ps) = 0;
    // Fails when the vertex shader has an input that no element provides.
    virtual Result CreateInputLayout(const InputElementDesc* elements, uint32_t count, VertexShader shader,
                                     InputLayout* out) = 0;
    // Releases any object made by this device (views keep their texture alive until released).
    virtual void Release(uint32_t id) = 0;
    template <typename Tag>
    void Release(Handle<Tag>& h)
    {
        if (h) Release(h.id);
        h = {};
    }

    // The swap chain of a window (or of a headless window: an off-screen back buffer).
    virtual Result CreateSwapChain(platform::window::Window* window, const SwapChainDesc& desc,
                                   std::unique_ptr<SwapChain>* out) = 0;

    // --- immediate context ----------------------------------------------------------
    virtual void IASetInputLayout(InputLayout layout) = 0;
    virtual void IASetVertexBuffer(BufferHandle buffer, uint32_t stride, uint32_t offset) = 0;
    virtual void IASetPrimitiveTopology(Topology topology) = 0;
    virtual void VSSetShader(VertexShader shader) = 0;
    virtual void PSSetShader(PixelShader shader) = 0;
    virtual void VSSetConstantBuffers(uint32_t start, uint32_t count, const BufferHandle* buffers) = 0;
    virtual void PSSetConstantBuffers(uint32_t start, uint32_t count, const BufferHandle* buffers) = 0;
    virtual void PSSetShaderResources(uint32_t start, uint32_t count, const ShaderResourceView* views) = 0;
    virtual void PSSetSamplers(uint32_t start, uint32_t count, const SamplerState* samplers) = 0;
    virtual void OMSetBlendState(BlendState state, const float factor[4], uint32_t sampleMask) = 0;
    virtual void OMSetDepthStencilState(DepthStencilState state, uint32_t stencilRef) = 0;
    virtual void RSSetState(RasterizerState state) = 0;
    virtual void RSSetViewport(const Viewport& viewport) = 0;
    virtual void RSSetScissorRect(const Rect& rect) = 0;
    virtual void OMSetRenderTargets(uint32_t count, const RenderTargetView* views, DepthStencilView depth) = 0;
    virtual void ClearRenderTargetView(RenderTargetView view, const float rgba[4]) = 0;
    virtual void ClearDepthStencilView(DepthStencilView view, uint32_t clearFlags, float depth, uint8_t stencil) = 0;
    virtual void Draw(uint32_t vertexCount, uint32_t startVertex) = 0;
    // Replaces a region of a texture level (box null = the whole level) or of a buffer
    // (box null = the whole buffer, else bytes [left, right)).
    virtual void UpdateSubresource(uint32_t resourceId, uint32_t level, const Box* box, const void* data,
                                   uint32_t rowPitch) = 0;
    virtual Result Map(BufferHandle buffer, MapKind kind, void** data) = 0;
    virtual void Unmap(BufferHandle buffer) = 0;
    virtual void Flush() = 0;
    // Copies a rectangle of a texture's level 0 into rgba (w x h x 4 bytes, top row first,
    // bytes R, G, B, A whatever the texture's format).
    virtual Result ReadPixels(TextureHandle texture, int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* rgba) = 0;
};

// Creates a device like the platform's device-creation call: the first feature level of the
// list that the back end supports is chosen. The window gives the context its surface when it
// is a real window; a headless window (or none) gets an off-screen context.
Result CreateDevice(DriverType driver, const uint32_t* featureLevels, uint32_t levelCount,
                    platform::window::Window* window, std::unique_ptr<Device>* out, uint32_t* chosenLevel);

// Replaces the back end that CreateDevice uses (tests install the recording device); null
// restores the OpenGL back end.
using DeviceFactory = Result (*)(DriverType driver, const uint32_t* featureLevels, uint32_t levelCount,
                                 platform::window::Window* window, std::unique_ptr<Device>* out,
                                 uint32_t* chosenLevel);
// A test double: tests make the recording device through it; null makes the OpenGL device.
void SetDeviceFactory(DeviceFactory factory);

} // namespace platform::gfx
