// Types of the GPU stand-in: result codes, formats, resource and state descriptions.
// The numbering of enumerations follows the device interface the renderer was written
// against, so values computed by the renderer pass through unchanged.
#pragma once

#include <cstdint>

namespace platform::gfx {

// Result of a device call: negative values are failures (the same bit layout as the
// 32-bit result codes printed by the renderer's failure reporter).
using Result = int32_t;

inline bool Failed(Result r) { return r < 0; }
inline bool Succeeded(Result r) { return r >= 0; }

namespace result {
constexpr Result Ok = 0;
constexpr Result False = 1;
constexpr Result Fail = static_cast<Result>(0x80004005u);
constexpr Result InvalidArg = static_cast<Result>(0x80070057u);
constexpr Result OutOfMemory = static_cast<Result>(0x8007000Eu);
constexpr Result Unsupported = static_cast<Result>(0x887A0004u);
constexpr Result DeviceRemoved = static_cast<Result>(0x887A0005u);
constexpr Result DeviceReset = static_cast<Result>(0x887A0007u);
constexpr Result NotCurrentlyAvailable = static_cast<Result>(0x887A0022u);
constexpr Result Occluded = static_cast<Result>(0x087A0001u); // a status: not a failure
} // namespace result

// Feature levels, as 0xMm00 (major, minor).
namespace feature {
constexpr uint32_t Level_9_1 = 0x9100;
constexpr uint32_t Level_9_2 = 0x9200;
constexpr uint32_t Level_9_3 = 0x9300;
constexpr uint32_t Level_10_0 = 0xA000;
constexpr uint32_t Level_10_1 = 0xA100;
constexpr uint32_t Level_11_0 = 0xB000;
constexpr uint32_t Level_11_1 = 0xB100;
} // namespace feature

enum class DriverType : uint32_t
{
    Hardware = 1,
    Reference = 2,
    Null = 3,
    Software = 4,
    Warp = 5,
};

enum class Format : uint32_t
{
    Unknown = 0,
    R32G32B32A32_Float = 2,
    R32G32B32_Float = 6,
    R32G32_Float = 16,
    R8G8B8A8_Unorm = 28,
    R8G8B8A8_Uint = 30,
    R32_Float = 41,
    D24_Unorm_S8_Uint = 45,
    B5G6R5_Unorm = 85,
    B8G8R8A8_Unorm = 87,
};

// Bytes per texel of a texture format (0 for formats without a texture form).
uint32_t FormatTexelSize(Format f);

enum BindFlag : uint32_t
{
    Bind_VertexBuffer = 0x1,
    Bind_ConstantBuffer = 0x4,
    Bind_ShaderResource = 0x8,
    Bind_RenderTarget = 0x20,
    Bind_DepthStencil = 0x40,
};

enum class Usage : uint32_t
{
    Default = 0,
    Immutable = 1,
    Dynamic = 2,
    Staging = 3,
};

enum CpuAccess : uint32_t
{
    CpuAccess_Write = 0x10000,
    CpuAccess_Read = 0x20000,
};

enum class MapKind : uint32_t
{
    WriteDiscard = 4,
    WriteNoOverwrite = 5,
};

enum ClearFlag : uint32_t
{
    Clear_Depth = 0x1,
    Clear_Stencil = 0x2,
};

struct TextureDesc
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t mipLevels = 1; // 0 = the whole chain
    Format format = Format::R8G8B8A8_Unorm;
    uint32_t sampleCount = 1;
    Usage usage = Usage::Default;
    uint32_t bindFlags = Bind_ShaderResource;
    uint32_t cpuAccess = 0;
};

// Initial data of one mip level: rows top first, rowPitch bytes apart.
struct SubresourceData
{
    const void* data = nullptr;
    uint32_t rowPitch = 0;
};

struct BufferDesc
{
    uint32_t byteWidth = 0;
    Usage usage = Usage::Default;
    uint32_t bindFlags = 0;
    uint32_t cpuAccess = 0;
};

// Region of a resource: [left, right) x [top, bottom); front and back are kept for shape.
struct Box
{
    uint32_t left = 0, top = 0, front = 0, right = 0, bottom = 0, back = 1;
};

enum class Blend : uint32_t
{
    Zero = 1,
    One = 2,
    SrcColor = 3,
    InvSrcColor = 4,
    SrcAlpha = 5,
    InvSrcAlpha = 6,
    DestAlpha = 7,
    InvDestAlpha = 8,
    DestColor = 9,
    InvDestColor = 10,
    SrcAlphaSat = 11,
    BlendFactor = 14,
    InvBlendFactor = 15,
};

enum class BlendOp : uint32_t
{
    Add = 1,
    Subtract = 2,
    RevSubtract = 3,
    Min = 4,
    Max = 5,
};

struct RenderTargetBlendDesc
{
    bool blendEnable = false;
    Blend srcBlend = Blend::One;
    Blend destBlend = Blend::Zero;
    BlendOp blendOp = BlendOp::Add;
    Blend srcBlendAlpha = Blend::One;
    Blend destBlendAlpha = Blend::Zero;
    BlendOp blendOpAlpha = BlendOp::Add;
    uint8_t writeMask = 0xF; // bit 0 red, 1 green, 2 blue, 3 alpha
};

struct BlendDesc
{
    bool alphaToCoverage = false;
    bool independentBlend = false;
    RenderTargetBlendDesc target[8];
};

enum class Comparison : uint32_t
{
    Never = 1,
    Less = 2,
    Equal = 3,
    LessEqual = 4,
    Greater = 5,
    NotEqual = 6,
    GreaterEqual = 7,
    Always = 8,
};

enum class StencilOp : uint32_t
{
    Keep = 1,
    Zero = 2,
    Replace = 3,
    IncrSat = 4,
    DecrSat = 5,
    Invert = 6,
    Incr = 7,
    Decr = 8,
};

struct DepthStencilOpDesc
{
    StencilOp failOp = StencilOp::Keep;
    StencilOp depthFailOp = StencilOp::Keep;
    StencilOp passOp = StencilOp::Keep;
    Comparison func = Comparison::Always;
};

struct DepthStencilDesc
{
    bool depthEnable = true;
    bool depthWriteAll = true;
    Comparison depthFunc = Comparison::Less;
    bool stencilEnable = false;
    uint8_t stencilReadMask = 0xFF;
    uint8_t stencilWriteMask = 0xFF;
    DepthStencilOpDesc frontFace;
    DepthStencilOpDesc backFace;
};

enum class FillMode : uint32_t
{
    Wireframe = 2,
    Solid = 3,
};

enum class CullMode : uint32_t
{
    None = 1,
    Front = 2,
    Back = 3,
};

struct RasterizerDesc
{
    FillMode fillMode = FillMode::Solid;
    CullMode cullMode = CullMode::Back;
    bool frontCounterClockwise = false;
    int32_t depthBias = 0;
    float depthBiasClamp = 0.0f;
    float slopeScaledDepthBias = 0.0f;
    bool depthClipEnable = true;
    bool scissorEnable = false;
    bool multisampleEnable = false;
    bool antialiasedLineEnable = false;
};

// Filter encoding: 0x10 linear minification, 0x4 linear magnification, 0x1 linear mip
// filtering, 0x55 anisotropic.
namespace filter {
constexpr uint32_t Point = 0x0;
constexpr uint32_t MipLinear = 0x1;
constexpr uint32_t MagLinear = 0x4;
constexpr uint32_t MinLinear = 0x10;
constexpr uint32_t Linear = 0x15;
constexpr uint32_t Anisotropic = 0x55;
} // namespace filter

enum class AddressMode : uint32_t
{
    Wrap = 1,
    Mirror = 2,
    Clamp = 3,
    Border = 4,
};

struct SamplerDesc
{
    uint32_t filter = filter::Linear;
    AddressMode addressU = AddressMode::Clamp;
    AddressMode addressV = AddressMode::Clamp;
    AddressMode addressW = AddressMode::Clamp;
    float mipLodBias = 0.0f;
    uint32_t maxAnisotropy = 1;
    Comparison comparison = Comparison::Never;
    float borderColor[4] = {0, 0, 0, 0};
    float minLod = 0.0f;
    float maxLod = 3.402823466e+38f;
};

// One vertex attribute of an input layout. The semantic name and index select the
// vertex shader input called <semantic><index> (for example POSITION0, TEXCOORD1).
struct InputElementDesc
{
    const char* semanticName = nullptr;
    uint32_t semanticIndex = 0;
    Format format = Format::Unknown;
    uint32_t inputSlot = 0;
    uint32_t alignedByteOffset = 0;
};

enum class Topology : uint32_t
{
    Undefined = 0,
    PointList = 1,
    LineList = 2,
    LineStrip = 3,
    TriangleList = 4,
    TriangleStrip = 5,
};

struct Viewport
{
    float x = 0, y = 0, width = 0, height = 0, minDepth = 0, maxDepth = 1;
};

struct Rect
{
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct SwapChainDesc
{
    uint32_t width = 0;
    uint32_t height = 0;
    Format format = Format::B8G8R8A8_Unorm;
    uint32_t bufferCount = 1;
    bool windowed = true;
};

// Typed handle of a device object; 0 is none. Ids are unique per device across kinds.
template <typename Tag>
struct Handle
{
    uint32_t id = 0;
    explicit operator bool() const { return id != 0; }
    bool operator==(const Handle&) const = default;
};

using TextureHandle = Handle<struct TextureTag>;
using ShaderResourceView = Handle<struct ShaderResourceViewTag>;
using RenderTargetView = Handle<struct RenderTargetViewTag>;
using DepthStencilView = Handle<struct DepthStencilViewTag>;
using BufferHandle = Handle<struct BufferTag>;
using BlendState = Handle<struct BlendStateTag>;
using DepthStencilState = Handle<struct DepthStencilStateTag>;
using RasterizerState = Handle<struct RasterizerStateTag>;
using SamplerState = Handle<struct SamplerStateTag>;
using VertexShader = Handle<struct VertexShaderTag>;
using PixelShader = Handle<struct PixelShaderTag>;
using InputLayout = Handle<struct InputLayoutTag>;

// Binding points of uniform blocks: a vertex-stage constant buffer in slot s is block
// binding s, a pixel-stage one is binding PixelBufferBindingBase + s. Shader text declares
// its blocks with these bindings.
constexpr uint32_t ConstantBufferSlots = 14;
constexpr uint32_t PixelBufferBindingBase = 16;
constexpr uint32_t TextureSlots = 8;

} // namespace platform::gfx
