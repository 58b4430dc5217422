// Pixel tests of the OpenGL back end on the headless (EGL surfaceless) context.
#include "platform/gfx/GLDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace platform::gfx;

namespace {

// Position in pixels of a w x h target (y down) and a colour word.
const char* kPixelVS = R"(#version 330 core
#extension GL_ARB_shading_language_420pack : require
layout(std140, binding = 0) uniform Target { vec2 size; vec2 pad; };
in vec3 POSITION0;
in vec4 COLOR0;
out vec4 colour;
void main() {
    gl_Position = vec4(POSITION0.x / size.x * 2.0 - 1.0, 1.0 - POSITION0.y / size.y * 2.0, POSITION0.z, 1.0);
    colour = COLOR0;
})";

// Passes the vertex colour straight through, so when all corners share one colour the pixels read
// back as the bytes given to the vertices.
const char* kColourPS = R"(#version 330 core
in vec4 colour;
out vec4 result;
void main() { result = colour; })";

// The 16-byte vertex that UsePixelShaders describes: position at offset 0, packed colour at offset
// 12. Moving or adding a field means changing the input elements there too.
struct Vertex
{
    float x, y, z;
    uint32_t colour;
};

// Puts red in the lowest byte, so on a little-endian machine the word lies in memory as r, g, b,
// a. Rgba(32, 64, 255, 128) gives 0x80FF4020. Alpha is widened before the shift because 128 or
// more shifted by 24 would reach the sign bit of int.
uint32_t Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    return r | (g << 8) | (b << 16) | (static_cast<uint32_t>(a) << 24);
}

// Gives each test its own headless device and the helpers to draw with it. The usual order is
// MakeTarget, then one of the shader helpers, then any state the test wants to differ, then
// DrawVerts, and last Read to check the bytes. gtest builds a new fixture for every test, so no
// binding carries over from one test to the next.
class GLDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Starts at 0, so the level check below passes only if device creation wrote the level it
        // chose.
        uint32_t level = 0;
        const uint32_t levels[] = {feature::Level_11_0};
        Result r = CreateGLDevice(DriverType::Hardware, levels, 1, nullptr, &dev, &level);
        ASSERT_EQ(r, result::Ok) << "the headless OpenGL context (EGL surfaceless, Mesa) must be available";
        ASSERT_EQ(level, feature::Level_11_0);
    }

    // A colour target of w x h, optionally with a depth-stencil buffer, bound with a full viewport.
    void MakeTarget(uint32_t w, uint32_t h, bool depth = false)
    {
        // Kept for Read, which sizes its buffer from them, and for At, which uses the width as the
        // length of a row.
        tw = w;
        th = h;
        TextureDesc td;
        td.width = w;
        td.height = h;
        td.bindFlags = Bind_RenderTarget | Bind_ShaderResource;
        ASSERT_EQ(dev->CreateTexture2D(td, nullptr, &target), result::Ok);
        ASSERT_EQ(dev->CreateRenderTargetView(target, &rtv), result::Ok);
        if (depth) {
            // Copying the colour description keeps both attachments the same size; only format and
            // binding differ.
            TextureDesc dd = td;
            dd.format = Format::D24_Unorm_S8_Uint;
            dd.bindFlags = Bind_DepthStencil;
            ASSERT_EQ(dev->CreateTexture2D(dd, nullptr, &depthTex), result::Ok);
            ASSERT_EQ(dev->CreateDepthStencilView(depthTex, &dsv), result::Ok);
        }
        // In a test that never asks for depth, dsv is still the default handle here and only the
        // colour view is bound.
        dev->OMSetRenderTargets(1, &rtv, dsv);
        dev->RSSetViewport(Viewport{0, 0, float(w), float(h), 0, 1});
        const float black[4] = {0, 0, 0, 0};
        dev->ClearRenderTargetView(rtv, black);
        // Depth 1.0 is the far end, so a first draw nearer than that passes a Less test. Stencil 0
        // gives stencil tests a known start.
        if (depth) dev->ClearDepthStencilView(dsv, Clear_Depth | Clear_Stencil, 1.0f, 0);
        // Two vec2 make up the 16-byte Target block, and kPixelVS divides pixel positions by the
        // first. In a 16-wide target x = 4 becomes 4 / 16 * 2 - 1 = -0.5. The size stays that of
        // the target even when a test sets a smaller viewport.
        float size[4] = {float(w), float(h), 0, 0};
        BufferDesc bd{16, Usage::Default, Bind_ConstantBuffer, 0};
        ASSERT_EQ(dev->CreateBuffer(bd, size, &targetSize), result::Ok);
        dev->VSSetConstantBuffers(0, 1, &targetSize);
    }

    // Compiles and binds a shader pair with its input layout; no culling, no depth test.
    void UseShaders(const char* vsText, const char* psText, const InputElementDesc* elements, uint32_t count)
    {
        // A failed ASSERT returns from this helper only. A test that must stop as well wraps the
        // call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(dev->CreateVertexShader(vsText, &vs), result::Ok) << dev->GetLastError();
        ASSERT_EQ(dev->CreatePixelShader(psText, &ps), result::Ok) << dev->GetLastError();
        // Needs the vertex shader to exist already, because the elements are checked against its
        // inputs.
        ASSERT_EQ(dev->CreateInputLayout(elements, count, vs, &layout), result::Ok) << dev->GetLastError();
        dev->VSSetShader(vs);
        dev->PSSetShader(ps);
        dev->IASetInputLayout(layout);
        // A test that wants its own raster or depth state must bind it after this call, or the
        // states below replace it.
        RasterizerDesc rd;
        rd.cullMode = CullMode::None;
        dev->RSSetState(Raster(rd));
        DepthStencilDesc dd;
        dd.depthEnable = false;
        dev->OMSetDepthStencilState(DepthState(dd), 0);
    }

    // Sets up drawing with Vertex, whose coordinates are target pixels. MakeTarget has to run as
    // well, since kPixelVS reads the target size from vertex slot 0.
    void UsePixelShaders()
    {
        // The last number is the byte offset in the vertex: the colour follows three 4-byte
        // floats, hence 12. Name and index together form the shader input, so "COLOR" with 0 feeds
        // COLOR0.
        const InputElementDesc el[] = {{"POSITION", 0, Format::R32G32B32_Float, 0, 0},
                                       {"COLOR", 0, Format::R8G8B8A8_Unorm, 0, 12}};
        UseShaders(kPixelVS, kColourPS, el, 2);
    }

    // Shaders fed by a single 2D position.
    void UsePositionPipeline(const char* vsText, const char* psText)
    {
        // Matches V2, two floats and no colour. The shaders used with it take positions that are
        // already in clip space, so they don't need the target size.
        const InputElementDesc el[] = {{"POSITION", 0, Format::R32G32_Float, 0, 0}};
        UseShaders(vsText, psText, el, 1);
    }

    // A w x h RGBA texture holding texels, and a view to sample it through.
    void MakeSampledTexture(uint32_t w, uint32_t h, const uint8_t* texels, TextureHandle* tex,
                            ShaderResourceView* srv)
    {
        TextureDesc td;
        td.width = w;
        td.height = h;
        // The second value is the row pitch: rows follow each other without padding, four bytes a
        // texel.
        SubresourceData init{texels, w * 4};
        ASSERT_EQ(dev->CreateTexture2D(td, &init, tex), result::Ok);
        ASSERT_EQ(dev->CreateShaderResourceView(*tex, srv), result::Ok);
    }

    // Uses EXPECT because ASSERT returns without a value, which a function with a result can't do.
    // A failure marks the test as failed, yet the test goes on with whatever s holds.
    RasterizerState Raster(const RasterizerDesc& d)
    {
        RasterizerState s;
        EXPECT_EQ(dev->CreateRasterizerState(d, &s), result::Ok);
        return s;
    }
    // The stencil reference value is not part of this state; it is passed to
    // OMSetDepthStencilState when the state is bound.
    DepthStencilState DepthState(const DepthStencilDesc& d)
    {
        DepthStencilState s;
        EXPECT_EQ(dev->CreateDepthStencilState(d, &s), result::Ok);
        return s;
    }

    // Draws vertices from a dynamic buffer.
    template <typename V>
    void DrawVerts(const std::vector<V>& verts, Topology topology)
    {
        BufferHandle vb;
        // Sized for exactly these vertices, so every call brings its own buffer and needs nothing
        // from the draw before.
        BufferDesc bd{uint32_t(sizeof(V) * verts.size()), Usage::Dynamic, Bind_VertexBuffer, CpuAccess_Write};
        ASSERT_EQ(dev->CreateBuffer(bd, nullptr, &vb), result::Ok);
        void* p = nullptr;
        ASSERT_EQ(dev->Map(vb, MapKind::WriteDiscard, &p), result::Ok);
        std::memcpy(p, verts.data(), sizeof(V) * verts.size());
        dev->Unmap(vb);
        // The stride comes from V, so V must have the layout of the input elements bound at the
        // time. Nothing here checks that the two agree.
        dev->IASetVertexBuffer(vb, sizeof(V), 0);
        dev->IASetPrimitiveTopology(topology);
        dev->Draw(uint32_t(verts.size()), 0);
        dev->Release(vb);
    }

    // Two triangles for a TriangleList, both clockwise on screen, so they survive back-face
    // culling. The corners are pixel edges, not centres: (0, 0) to (2, 1) covers pixels 0 and 1 of
    // row 0. Inside the fixture this name hides the library's Rect type, which is why the scissor
    // calls spell out platform::gfx::Rect.
    std::vector<Vertex> Rect(float x0, float y0, float x1, float y1, uint32_t colour, float z = 0)
    {
        return {{x0, y0, z, colour}, {x1, y0, z, colour}, {x0, y1, z, colour},
                {x1, y0, z, colour}, {x1, y1, z, colour}, {x0, y1, z, colour}};
    }

    // Returns the whole target from the top row down, four bytes a pixel in the order r, g, b, a
    // and no padding between rows.
    std::vector<uint8_t> Read()
    {
        std::vector<uint8_t> px(tw * th * 4);
        EXPECT_EQ(dev->ReadPixels(target, 0, 0, tw, th, px.data()), result::Ok);
        return px;
    }
    // Points at the red byte of a pixel inside px, so px must outlive the pointer. In a 16-wide
    // image pixel (3, 5) starts at (5 * 16 + 3) * 4 = 332.
    const uint8_t* At(const std::vector<uint8_t>& px, uint32_t x, uint32_t y) { return &px[(y * tw + x) * 4]; }

    std::unique_ptr<Device> dev;
    // Size in pixels of the last target made, 0 until MakeTarget has run.
    uint32_t tw = 0, th = 0;
    TextureHandle target, depthTex;
    RenderTargetView rtv;
    DepthStencilView dsv;
    BufferHandle targetSize;
    VertexShader vs;
    PixelShader ps;
    InputLayout layout;
};

TEST_F(GLDeviceTest, ClearReadsBackTheColour)
{
    MakeTarget(8, 4);
    // Each value falls on a whole byte: 0.2 * 255 = 51, 0.4 * 255 = 102, 0.6 * 255 = 153. That is
    // why the checks can be exact instead of allowing for rounding.
    const float c[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    dev->ClearRenderTargetView(rtv, c);
    auto px = Read();
    for (uint32_t i = 0; i < 8 * 4; ++i) {
        ASSERT_EQ(px[i * 4 + 0], 51);
        ASSERT_EQ(px[i * 4 + 1], 102);
        ASSERT_EQ(px[i * 4 + 2], 153);
        ASSERT_EQ(px[i * 4 + 3], 255);
    }
}

TEST_F(GLDeviceTest, UploadedImageReadsBackUnchangedTopRowFirst)
{
    // All six texels differ and the width is not the height, so an upload that is flipped, shifted
    // or turned can't pass.
    const uint8_t image[3 * 2 * 4] = {1, 2, 3, 4,     10, 20, 30, 40,   50, 60, 70, 80,
                                      90, 91, 92, 93, 200, 201, 202, 203, 250, 251, 252, 253};
    TextureDesc td;
    td.width = 3;
    td.height = 2;
    td.bindFlags = Bind_ShaderResource | Bind_RenderTarget;
    SubresourceData init{image, 12};
    TextureHandle tex;
    ASSERT_EQ(dev->CreateTexture2D(td, &init, &tex), result::Ok);
    uint8_t back[24] = {};
    ASSERT_EQ(dev->ReadPixels(tex, 0, 0, 3, 2, back), result::Ok);
    EXPECT_EQ(0, std::memcmp(back, image, 24));
    // A region update lands where its box says, rows counted from the top.
    const uint8_t patch[4] = {7, 7, 7, 7};
    // The upper ends are exclusive: from (2, 1, 0) up to (3, 2, 1) is one texel, the last of the
    // bottom row, which is why four bytes of patch are enough.
    Box box{2, 1, 0, 3, 2, 1};
    dev->UpdateSubresource(tex.id, 0, &box, patch, 4);
    ASSERT_EQ(dev->ReadPixels(tex, 2, 1, 1, 1, back), result::Ok);
    EXPECT_EQ(back[0], 7);
    // The first texel of the same row must keep its 90, which shows that the update stayed inside
    // the box.
    ASSERT_EQ(dev->ReadPixels(tex, 0, 1, 1, 1, back), result::Ok);
    EXPECT_EQ(back[0], 90);
}

TEST_F(GLDeviceTest, BgraUploadReadsBackAsRgba)
{
    // In memory order this is blue 30, green 20, red 10. Reading back always gives red first, so
    // blue and red have to change places on the way.
    const uint8_t bgra[4] = {30, 20, 10, 255};
    TextureDesc td;
    td.width = 1;
    td.height = 1;
    td.format = Format::B8G8R8A8_Unorm;
    SubresourceData init{bgra, 4};
    TextureHandle tex;
    ASSERT_EQ(dev->CreateTexture2D(td, &init, &tex), result::Ok);
    uint8_t back[4];
    ASSERT_EQ(dev->ReadPixels(tex, 0, 0, 1, 1, back), result::Ok);
    EXPECT_EQ(back[0], 10);
    EXPECT_EQ(back[1], 20);
    EXPECT_EQ(back[2], 30);
}

TEST_F(GLDeviceTest, SixteenBitImagesReadBackAsRgba)
{
    // Red in the top five bits, green in the middle six, blue in the low five.
    const uint16_t pixels[3] = {0xF800, 0x07E0, 0x001F};
    TextureDesc td;
    td.width = 3;
    td.height = 1;
    td.format = Format::B5G6R5_Unorm;
    // The row pitch is 3 pixels of 2 bytes.
    SubresourceData init{pixels, 6};
    TextureHandle tex;
    ASSERT_EQ(dev->CreateTexture2D(td, &init, &tex), result::Ok);
    uint8_t back[12];
    ASSERT_EQ(dev->ReadPixels(tex, 0, 0, 3, 1, back), result::Ok);
    // A full field must widen to 255, not to the 248 or 252 that a plain shift of five or six bits
    // would give. The format has no alpha, which reads back as opaque.
    const uint8_t expect[12] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(back[i], expect[i]) << i;
}

TEST_F(GLDeviceTest, FilledRectangleCoversExactlyItsPixels)
{
    MakeTarget(16, 16);
    UsePixelShaders();
    // Coverage is decided at pixel centres. The edge at 10.01 runs into pixel 10 but doesn't reach
    // its centre at 10.5, so columns and rows 0 to 9 are filled and nothing more.
    DrawVerts(Rect(0, 0, 10.01f, 10.01f, Rgba(255, 255, 255, 255)), Topology::TriangleList);
    auto px = Read();
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            bool inside = x < 10 && y < 10;
            ASSERT_EQ(At(px, x, y)[0], inside ? 255 : 0) << "pixel " << x << "," << y;
        }
}

TEST_F(GLDeviceTest, TriangleStripAndRowZeroIsTheTop)
{
    MakeTarget(4, 4);
    UsePixelShaders();
    // Only the top row: y from 0 to 1 in pixels.
    std::vector<Vertex> strip = {{0, 0, 0, Rgba(0, 255, 0, 255)},
                                 {4, 0, 0, Rgba(0, 255, 0, 255)},
                                 {0, 1, 0, Rgba(0, 255, 0, 255)},
                                 {4, 1, 0, Rgba(0, 255, 0, 255)}};
    DrawVerts(strip, Topology::TriangleStrip);
    auto px = Read();
    // OpenGL itself counts rows from the bottom. If that order showed through, row 3 would be
    // green here instead of row 0.
    EXPECT_EQ(At(px, 2, 0)[1], 255);
    EXPECT_EQ(At(px, 2, 1)[1], 0);
    EXPECT_EQ(At(px, 2, 3)[1], 0);
}

TEST_F(GLDeviceTest, ClockwiseTrianglesAreFrontFaces)
{
    MakeTarget(4, 4);
    UsePixelShaders();
    // Clockwise on screen (y down): top-left, top-right, bottom-left.
    std::vector<Vertex> cw = {{0, 0, 0, Rgba(255, 0, 0, 255)}, {4, 0, 0, Rgba(255, 0, 0, 255)}, {0, 4, 0, Rgba(255, 0, 0, 255)}};
    // Takes the place of the state without culling that UsePixelShaders bound.
    RasterizerDesc rd;
    rd.cullMode = CullMode::Back;
    dev->RSSetState(Raster(rd));
    DrawVerts(cw, Topology::TriangleList);
    // The centre of pixel (0, 0) is at (0.5, 0.5), well inside the half of the target that the
    // triangle covers.
    EXPECT_EQ(At(Read(), 0, 0)[0], 255) << "culling back faces must keep a clockwise triangle";
    const float black[4] = {0, 0, 0, 0};
    // Without this clear the red of the first draw would still be there, and the second check
    // would fail although nothing was drawn.
    dev->ClearRenderTargetView(rtv, black);
    rd.cullMode = CullMode::Front;
    dev->RSSetState(Raster(rd));
    DrawVerts(cw, Topology::TriangleList);
    EXPECT_EQ(At(Read(), 0, 0)[0], 0) << "culling front faces must drop a clockwise triangle";
}

TEST_F(GLDeviceTest, ViewportAndScissorLimitDrawing)
{
    MakeTarget(16, 16);
    UsePixelShaders();
    // The quad covers the whole target in pixel units of the full size; the viewport squeezes
    // it into (4,4)-(12,12), the scissor cuts that to x < 8.
    dev->RSSetViewport(Viewport{4, 4, 8, 8, 0, 1});
    RasterizerDesc rd;
    rd.cullMode = CullMode::None;
    rd.scissorEnable = true;
    dev->RSSetState(Raster(rd));
    dev->RSSetScissorRect(platform::gfx::Rect{0, 0, 8, 16});
    DrawVerts(Rect(0, 0, 16, 16, Rgba(255, 255, 255, 255)), Topology::TriangleList);
    auto px = Read();
    // The samples sit on both sides of the edges: x 3 is left of the viewport, (4, 4) is its first
    // pixel, (7, 11) is the last one inside both limits, x 8 is cut by the scissor, and y 12 is
    // below the viewport.
    EXPECT_EQ(At(px, 3, 5)[0], 0);
    EXPECT_EQ(At(px, 4, 4)[0], 255);
    EXPECT_EQ(At(px, 7, 11)[0], 255);
    EXPECT_EQ(At(px, 8, 8)[0], 0);
    EXPECT_EQ(At(px, 5, 12)[0], 0);
}

struct BlendCase
{
    Blend src, dst;
};

// Works out a blend factor on the CPU for one channel, as the reference the device is compared
// with. s is the source colour, d the destination, k the constant blend factor, all from 0 to 1;
// channel 3 is alpha.
float Factor(Blend b, const float s[4], const float d[4], const float k[4], int ch)
{
    switch (b) {
    case Blend::Zero: return 0;
    case Blend::One: return 1;
    case Blend::SrcColor: return s[ch];
    case Blend::InvSrcColor: return 1 - s[ch];
    case Blend::SrcAlpha: return s[3];
    case Blend::InvSrcAlpha: return 1 - s[3];
    case Blend::DestAlpha: return d[3];
    case Blend::InvDestAlpha: return 1 - d[3];
    case Blend::DestColor: return d[ch];
    case Blend::InvDestColor: return 1 - d[ch];
    // For colour, the source is limited to the room that the destination's alpha leaves: with
    // source alpha 0.6 and destination alpha 0.4 it is min(0.6, 1 - 0.4) = 0.6. For alpha the
    // factor is 1.
    case Blend::SrcAlphaSat: return ch == 3 ? 1 : std::min(s[3], 1 - d[3]);
    case Blend::BlendFactor: return k[ch];
    case Blend::InvBlendFactor: return 1 - k[ch];
    }
    return 0;
}

TEST_F(GLDeviceTest, BlendFactorsFollowTheFormula)
{
    MakeTarget(1, 1);
    UsePixelShaders();
    // Source and destination differ in every channel, so mixing up the two would show. The alphas
    // are exactly 0.6 and 0.4.
    const uint8_t sb[4] = {200, 100, 50, 153}, db[4] = {40, 120, 220, 102};
    float s[4], d[4];
    for (int i = 0; i < 4; ++i) {
        s[i] = sb[i] / 255.0f;
        d[i] = db[i] / 255.0f;
    }
    const float k[4] = {0.25f, 0.5f, 0.75f, 0.6f};
    const Blend all[] = {Blend::Zero,        Blend::One,          Blend::SrcColor,    Blend::InvSrcColor,
                         Blend::SrcAlpha,    Blend::InvSrcAlpha,  Blend::DestAlpha,   Blend::InvDestAlpha,
                         Blend::DestColor,   Blend::InvDestColor, Blend::SrcAlphaSat, Blend::BlendFactor,
                         Blend::InvBlendFactor};
    // Colour factors are refused in the alpha slots, as BlendStateRefusesColourFactorsForAlpha
    // checks. For these, the alpha slots below get SrcAlpha as source and InvSrcAlpha as
    // destination instead.
    auto colourOnly = [](Blend b) {
        return b == Blend::SrcColor || b == Blend::InvSrcColor || b == Blend::DestColor || b == Blend::InvDestColor;
    };
    // Pairs each of the 13 source factors with five fixed destination factors and with itself, so
    // every factor is tried on the destination side too.
    for (Blend src : all)
        for (Blend dst : {Blend::Zero, Blend::One, Blend::InvSrcAlpha, Blend::DestColor, Blend::InvBlendFactor, src}) {
            BlendDesc bd;
            bd.target[0].blendEnable = true;
            bd.target[0].srcBlend = src;
            bd.target[0].destBlend = dst;
            bd.target[0].srcBlendAlpha = colourOnly(src) ? Blend::SrcAlpha : src;
            bd.target[0].destBlendAlpha = colourOnly(dst) ? Blend::InvSrcAlpha : dst;
            BlendState st;
            ASSERT_EQ(dev->CreateBlendState(bd, &st), result::Ok);
            dev->OMSetBlendState(st, k, 0xFFFFFFFF);
            // Each draw blends into the target and changes it, so the destination colour is put
            // back before the next one.
            const float clear[4] = {d[0], d[1], d[2], d[3]};
            dev->ClearRenderTargetView(rtv, clear);
            DrawVerts(Rect(0, 0, 1, 1, Rgba(sb[0], sb[1], sb[2], sb[3])), Topology::TriangleList);
            auto px = Read();
            for (int ch = 0; ch < 4; ++ch) {
                // Alpha has factors of its own in the state, so the expected value must use those
                // and not the colour pair.
                Blend fs = ch == 3 ? bd.target[0].srcBlendAlpha : src;
                Blend fd = ch == 3 ? bd.target[0].destBlendAlpha : dst;
                // For SrcAlpha with InvSrcAlpha the red channel gives 200 * 0.6 + 40 * 0.4 = 136.
                float v = s[ch] * Factor(fs, s, d, k, ch) + d[ch] * Factor(fd, s, d, k, ch);
                // An 8-bit target holds nothing above 1: One with One gives 50 + 220 = 270 in
                // blue, which is stored as 255.
                v = std::min(1.0f, std::max(0.0f, v));
                EXPECT_NEAR(px[ch], v * 255.0f, 1.0)
                    << "src " << int(src) << " dst " << int(dst) << " channel " << ch;
            }
            // Every pass makes a new state, 78 in all, so each is given back here.
            dev->Release(st);
        }
}

TEST_F(GLDeviceTest, BlendStateRefusesColourFactorsForAlpha)
{
    BlendDesc bd;
    bd.target[0].blendEnable = true;
    // The one colour factor in the description, placed in an alpha slot, where only single-value
    // factors make sense.
    bd.target[0].srcBlendAlpha = Blend::SrcColor;
    BlendState st;
    EXPECT_EQ(dev->CreateBlendState(bd, &st), result::InvalidArg);
    // The handle must stay empty too, so a caller that tests the handle instead of the result also
    // sees the failure.
    EXPECT_FALSE(st);
}

TEST_F(GLDeviceTest, ColourWriteMaskKeepsMaskedChannels)
{
    MakeTarget(1, 1);
    UsePixelShaders();
    BlendDesc bd;
    bd.target[0].writeMask = 0x1 | 0x4; // red and blue
    BlendState st;
    ASSERT_EQ(dev->CreateBlendState(bd, &st), result::Ok);
    dev->OMSetBlendState(st, nullptr, 0xFFFFFFFF);
    DrawVerts(Rect(0, 0, 1, 1, Rgba(255, 255, 255, 255)), Topology::TriangleList);
    auto px = Read();
    // White was drawn over a target cleared to 0, so a channel that still reads 0 is one the mask
    // kept from being written.
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[1], 0);
    EXPECT_EQ(px[2], 255);
    EXPECT_EQ(px[3], 0);
}

TEST_F(GLDeviceTest, StatesHoldAcrossClearsBetweenDraws)
{
    MakeTarget(2, 1);
    UsePixelShaders();
    BlendDesc bd;
    bd.target[0].writeMask = 0x2; // green only
    BlendState st;
    ASSERT_EQ(dev->CreateBlendState(bd, &st), result::Ok);
    dev->OMSetBlendState(st, nullptr, 0xFFFFFFFF);
    RasterizerDesc rd;
    rd.cullMode = CullMode::None;
    rd.scissorEnable = true;
    dev->RSSetState(Raster(rd));
    dev->RSSetScissorRect(platform::gfx::Rect{0, 0, 1, 1});
    // Puts the mask and the scissor to use before the clear, so the draw after it shows whether
    // they came back.
    DrawVerts(Rect(0, 0, 2, 1, Rgba(255, 255, 255, 255)), Topology::TriangleList);
    // A clear writes every channel of every pixel whatever the bound state says...
    const float grey[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    dev->ClearRenderTargetView(rtv, grey);
    auto px = Read();
    // This pixel is outside the scissor and its red is masked, so a clear that obeyed either would
    // leave 0 here. The tolerance is there because 0.5 * 255 = 127.5 may round either way.
    EXPECT_NEAR(At(px, 1, 0)[0], 128, 1);
    // ...and the next draw still uses the bound mask and scissor.
    DrawVerts(Rect(0, 0, 2, 1, Rgba(0, 0, 0, 0)), Topology::TriangleList);
    px = Read();
    // Black was drawn over the grey. In pixel 0 red keeps the grey because only green may be
    // written, and green drops to 0.
    EXPECT_NEAR(At(px, 0, 0)[0], 128, 1);
    EXPECT_EQ(At(px, 0, 0)[1], 0);
    EXPECT_NEAR(At(px, 1, 0)[1], 128, 1) << "outside the scissor rectangle";
}

TEST_F(GLDeviceTest, DepthTestComparesAgainstTheBuffer)
{
    struct Case
    {
        Comparison func;
        bool write;
        uint8_t expectRed; // after drawing red at z 0.5 then green at z 0.7
    };
    // The buffer starts at 1.0. Less stores 0.5, then 0.7 fails and red stays. With Greater
    // neither depth exceeds 1.0, so nothing is drawn. With Always the later green wins, and with
    // Never nothing passes. Less without writes leaves 1.0 in the buffer, so 0.7 passes as well
    // and green covers red.
    const Case cases[] = {{Comparison::Less, true, 255},   {Comparison::Greater, true, 0},
                          {Comparison::Always, true, 0},   {Comparison::Never, true, 0},
                          {Comparison::Less, false, 0}};
    for (const Case& c : cases) {
        // Each case starts from newly made and cleared colour and depth buffers, so no depth from
        // the case before can decide the result.
        MakeTarget(2, 2, true);
        UsePixelShaders();
        DepthStencilDesc dd;
        dd.depthEnable = true;
        dd.depthWriteAll = c.write;
        dd.depthFunc = c.func;
        // Has to come after UsePixelShaders, which binds a state with the depth test off.
        dev->OMSetDepthStencilState(DepthState(dd), 0);
        DrawVerts(Rect(0, 0, 2, 2, Rgba(255, 0, 0, 255), 0.5f), Topology::TriangleList);
        DrawVerts(Rect(0, 0, 2, 2, Rgba(0, 255, 0, 255), 0.7f), Topology::TriangleList);
        auto px = Read();
        EXPECT_EQ(px[0], c.expectRed) << "comparison " << int(c.func) << " write " << c.write;
    }
}

TEST_F(GLDeviceTest, StencilOperationsMarkAndTest)
{
    MakeTarget(4, 1, true);
    UsePixelShaders();
    // Pass 1: write 5 into the stencil of the left half (replace), colour writes off.
    DepthStencilDesc mark;
    mark.depthEnable = false;
    mark.stencilEnable = true;
    // Always lets every drawn pixel pass, so the pass operation, Replace, runs and stores the
    // reference value given when the state is bound.
    mark.frontFace = mark.backFace = {StencilOp::Keep, StencilOp::Keep, StencilOp::Replace, Comparison::Always};
    dev->OMSetDepthStencilState(DepthState(mark), 5);
    BlendDesc noColour;
    noColour.target[0].writeMask = 0;
    BlendState nb;
    ASSERT_EQ(dev->CreateBlendState(noColour, &nb), result::Ok);
    dev->OMSetBlendState(nb, nullptr, 0xFFFFFFFF);
    DrawVerts(Rect(0, 0, 2, 1, 0), Topology::TriangleList);
    // Pass 2: increment where the stencil is 5 (pixel 0 only drawn).
    DepthStencilDesc incr = mark;
    incr.frontFace = incr.backFace = {StencilOp::Keep, StencilOp::Keep, StencilOp::IncrSat, Comparison::Equal};
    // The 5 is only compared in this pass, not stored as in the first.
    dev->OMSetDepthStencilState(DepthState(incr), 5);
    DrawVerts(Rect(0, 0, 1, 1, 0), Topology::TriangleList);
    // Pass 3: draw white where the stencil equals 5: only pixel 1 (pixel 0 is now 6).
    dev->OMSetBlendState(BlendState{}, nullptr, 0xFFFFFFFF);
    DepthStencilDesc test = mark;
    // Keep throughout makes this pass read the stencil without changing it.
    test.frontFace = test.backFace = {StencilOp::Keep, StencilOp::Keep, StencilOp::Keep, Comparison::Equal};
    dev->OMSetDepthStencilState(DepthState(test), 5);
    DrawVerts(Rect(0, 0, 4, 1, Rgba(255, 255, 255, 255)), Topology::TriangleList);
    auto px = Read();
    // By now the stencil holds 6, 5, 0, 0, so just one pixel equals the reference.
    EXPECT_EQ(At(px, 0, 0)[0], 0);
    EXPECT_EQ(At(px, 1, 0)[0], 255);
    EXPECT_EQ(At(px, 2, 0)[0], 0);
    EXPECT_EQ(At(px, 3, 0)[0], 0);
}

// --- sampling and uniform blocks ------------------------------------------------------

const char* kQuadVS = R"(#version 330 core
in vec2 POSITION0;
void main() { gl_Position = vec4(POSITION0, 0.0, 1.0); })";

// Samples the texture at the coordinates of pixel block 2 (binding 16 + 2).
const char* kSamplePS = R"(#version 330 core
#extension GL_ARB_shading_language_420pack : require
layout(std140, binding = 18) uniform Lookup { vec2 uv; vec2 pad; };
layout(binding = 0) uniform sampler2D tex;
out vec4 result;
void main() { result = texture(tex, uv); })";

// A bare position, the 8-byte vertex of UsePositionPipeline. From -1 to 1 on both axes covers the
// whole viewport.
struct V2
{
    float x, y;
};

TEST_F(GLDeviceTest, PointAndLinearSamplingWithWrapAndClamp)
{
    MakeTarget(1, 1);
    ASSERT_NO_FATAL_FAILURE(UsePositionPipeline(kQuadVS, kSamplePS));

    // 2 x 1 texture: black then white.
    const uint8_t texels[8] = {0, 0, 0, 255, 255, 255, 255, 255};
    TextureHandle tex;
    ShaderResourceView srv;
    ASSERT_NO_FATAL_FAILURE(MakeSampledTexture(2, 1, texels, &tex, &srv));
    dev->PSSetShaderResources(0, 1, &srv);

    BufferHandle lookup;
    ASSERT_EQ(dev->CreateBuffer(BufferDesc{16, Usage::Default, Bind_ConstantBuffer, 0}, nullptr, &lookup), result::Ok);
    // Pixel blocks start at binding 16, so the shader's binding 18 is pixel slot 2. Slots 0 and 1
    // are filled with empty handles to reach it, and binding those must do no harm.
    BufferHandle none;
    BufferHandle slots[3] = {none, none, lookup};
    dev->PSSetConstantBuffers(0, 3, slots);

    struct Case
    {
        uint32_t filter;
        AddressMode address;
        float u;
        float expect;
    };
    // The texel centres are at u = 0.25 and 0.75. Linear at 0.375 is a quarter of the way from
    // black to white, 255 / 4 = 63.75. Linear at 0.0 lies half a texel left of the black centre:
    // Clamp repeats black, while Wrap mixes in white from the other side, 127.5. Point at 1.25
    // wraps to 0.25, black, or clamps to the edge, white.
    const Case cases[] = {
        {filter::Point, AddressMode::Clamp, 0.3f, 0},      {filter::Point, AddressMode::Clamp, 0.7f, 255},
        {filter::Linear, AddressMode::Clamp, 0.5f, 127.5f}, {filter::Linear, AddressMode::Clamp, 0.0f, 0},
        {filter::Linear, AddressMode::Wrap, 0.0f, 127.5f},  {filter::Point, AddressMode::Wrap, 1.25f, 0},
        {filter::Point, AddressMode::Clamp, 1.25f, 255},    {filter::Linear, AddressMode::Wrap, 1.0f, 127.5f},
        {filter::Linear, AddressMode::Clamp, 0.375f, 63.75f},
    };
    for (const Case& c : cases) {
        SamplerDesc sd;
        sd.filter = c.filter;
        sd.addressU = sd.addressV = c.address;
        SamplerState s;
        ASSERT_EQ(dev->CreateSamplerState(sd, &s), result::Ok);
        dev->PSSetSamplers(0, 1, &s);
        // v stays at 0.5, the middle of the only row, so just u decides the result.
        float uv[4] = {c.u, 0.5f, 0, 0};
        // The null box stands for the whole buffer. It was created without contents, so it must be
        // filled before the first draw.
        dev->UpdateSubresource(lookup.id, 0, nullptr, uv, 0);
        DrawVerts(std::vector<V2>{{-1, -1}, {-1, 1}, {1, -1}, {1, 1}}, Topology::TriangleStrip);
        auto px = Read();
        EXPECT_NEAR(px[0], c.expect, 1.0) << "filter " << c.filter << " address " << int(c.address) << " u " << c.u;
        dev->Release(s);
    }
}

// Moves the quad by the value in vertex block 1, so where it lands shows which buffer reached that
// slot.
const char* kBlockVS = R"(#version 330 core
#extension GL_ARB_shading_language_420pack : require
layout(std140, binding = 1) uniform Offset { vec4 offset; };
in vec2 POSITION0;
void main() { gl_Position = vec4(POSITION0 + offset.xy, 0.0, 1.0); })";

// Binding 17 is pixel slot 1. In std140 single scalars lie four bytes apart, so the eight members
// fill 32 bytes without gaps and match a plain C++ struct.
const char* kBlockPS = R"(#version 330 core
#extension GL_ARB_shading_language_420pack : require
layout(std140, binding = 17) uniform Material { uint enable; float r, g, b; uint other; float a; float pad0, pad1; };
out vec4 result;
void main() { result = enable != 0u ? vec4(r, g, b, a) : vec4(0.0); })";

TEST_F(GLDeviceTest, UniformBlocksBindAtTheirSlots)
{
    MakeTarget(2, 1);
    ASSERT_NO_FATAL_FAILURE(UsePositionPipeline(kBlockVS, kBlockPS));

    // Vertex slot 1 moves the left-half quad onto the right half; pixel slot 1 holds a
    // 32-byte block laid out as {uint, float, float, float, uint, float, pad, pad}.
    const float offset[4] = {1.0f, 0, 0, 0};
    // Must keep the order and sizes of the Material block: enable at byte 0, the colours from 4,
    // other at 16, a at 20. The two pads fill the second row, since a constant buffer's size has
    // to be a multiple of 16.
    struct
    {
        uint32_t enable;
        float r, g, b;
        uint32_t other;
        float a, pad0, pad1;
    } material{1, 0.0f, 1.0f, 0.0f, 0, 1.0f, 0, 0};
    BufferHandle vsBuf, psBuf, decoy;
    ASSERT_EQ(dev->CreateBuffer(BufferDesc{16, Usage::Default, Bind_ConstantBuffer, 0}, offset, &vsBuf), result::Ok);
    ASSERT_EQ(dev->CreateBuffer(BufferDesc{32, Usage::Default, Bind_ConstantBuffer, 0}, &material, &psBuf), result::Ok);
    const float zero[8] = {};
    ASSERT_EQ(dev->CreateBuffer(BufferDesc{32, Usage::Default, Bind_ConstantBuffer, 0}, zero, &decoy), result::Ok);
    // The zero-filled decoy sits one slot below the real buffer in both stages. If the slots were
    // off by one, a zero offset would leave the quad on the left, or enable = 0 would turn it
    // transparent black.
    BufferHandle vsSlots[2] = {decoy, vsBuf};
    BufferHandle psSlots[2] = {decoy, psBuf};
    // This also replaces the target size that MakeTarget put in vertex slot 0, which kBlockVS
    // doesn't read.
    dev->VSSetConstantBuffers(0, 2, vsSlots);
    dev->PSSetConstantBuffers(0, 2, psSlots);
    DrawVerts(std::vector<V2>{{-1, -1}, {-1, 1}, {0, -1}, {0, 1}}, Topology::TriangleStrip);
    auto px = Read();
    // The quad runs from x -1 to 0 and the offset moves it to 0 to 1, which is pixel 1 of the two.
    EXPECT_EQ(At(px, 0, 0)[1], 0);
    EXPECT_EQ(At(px, 1, 0)[1], 255);
    EXPECT_EQ(At(px, 1, 0)[0], 0);
    EXPECT_EQ(At(px, 1, 0)[3], 255);
}

TEST_F(GLDeviceTest, ConstantBufferSizeMustBeAMultipleOf16)
{
    BufferHandle b;
    // 20 bytes is one row of 16 and a single value more, so it must be refused at creation.
    EXPECT_EQ(dev->CreateBuffer(BufferDesc{20, Usage::Default, Bind_ConstantBuffer, 0}, nullptr, &b), result::InvalidArg);
}

// Takes four bytes in three ways: COLOR0 scaled to 0 to 1, BLENDINDICES0 as the byte values in
// floats, so 10 arrives as 10.0, and TEXCOORD1 as unsigned integers. GLSL demands flat for
// integers passed to the pixel stage; here it keeps the other two from being interpolated as well.
const char* kAttribVS = R"(#version 330 core
in vec2 POSITION0;
in vec4 COLOR0;
in vec4 BLENDINDICES0;
in uvec4 TEXCOORD1;
flat out vec4 c;
flat out vec4 u;
flat out uvec4 i;
void main() { gl_Position = vec4(POSITION0, 0.0, 1.0); c = COLOR0; u = BLENDINDICES0; i = TEXCOORD1; })";

// Shows one attribute at a time, chosen by which. The two unscaled ones are divided by 255 to fit
// the target, so each attribute reads back as its own bytes.
const char* kAttribPS = R"(#version 330 core
#extension GL_ARB_shading_language_420pack : require
layout(std140, binding = 16) uniform Pick { uint which; };
flat in vec4 c;
flat in vec4 u;
flat in uvec4 i;
out vec4 result;
void main() { result = which == 0u ? c : (which == 1u ? u / 255.0 : vec4(i) / 255.0); })";

TEST_F(GLDeviceTest, ColourAndUbyte4Attributes)
{
    MakeTarget(1, 1);
    ASSERT_EQ(dev->CreateVertexShader(kAttribVS, &vs), result::Ok) << dev->GetLastError();
    ASSERT_EQ(dev->CreatePixelShader(kAttribPS, &ps), result::Ok) << dev->GetLastError();
    // The two Uint elements have the same format, yet one feeds a vec4 and the other a uvec4, so
    // the format alone doesn't settle how the bytes are delivered.
    InputElementDesc el[] = {{"POSITION", 0, Format::R32G32_Float, 0, 0},
                             {"COLOR", 0, Format::R8G8B8A8_Unorm, 0, 8},
                             {"BLENDINDICES", 0, Format::R8G8B8A8_Uint, 0, 12},
                             {"TEXCOORD", 1, Format::R8G8B8A8_Uint, 0, 16}};
    ASSERT_EQ(dev->CreateInputLayout(el, 4, vs, &layout), result::Ok) << dev->GetLastError();
    dev->VSSetShader(vs);
    dev->PSSetShader(ps);
    dev->IASetInputLayout(layout);
    RasterizerDesc rd;
    rd.cullMode = CullMode::None;
    dev->RSSetState(Raster(rd));
    DepthStencilDesc dd;
    dd.depthEnable = false;
    dev->OMSetDepthStencilState(DepthState(dd), 0);
    // The members lie at 0, 8, 12 and 16, the offsets given in the elements above, and the vertex
    // is 20 bytes long.
    struct AV
    {
        float x, y;
        uint32_t colour, ub, ui;
    };
    const uint32_t colour = Rgba(32, 64, 255, 128), ub = Rgba(10, 20, 30, 40), ui = Rgba(50, 60, 70, 80);
    std::vector<AV> quad = {{-1, -1, colour, ub, ui}, {-1, 1, colour, ub, ui}, {1, -1, colour, ub, ui}, {1, 1, colour, ub, ui}};
    BufferHandle pick;
    ASSERT_EQ(dev->CreateBuffer(BufferDesc{16, Usage::Default, Bind_ConstantBuffer, 0}, nullptr, &pick), result::Ok);
    dev->PSSetConstantBuffers(0, 1, &pick);
    const uint8_t expect[3][4] = {{32, 64, 255, 128}, {10, 20, 30, 40}, {50, 60, 70, 80}};
    for (uint32_t which = 0; which < 3; ++which) {
        // The shader reads the first word only; the zeros fill the buffer's 16 bytes.
        uint32_t w[4] = {which, 0, 0, 0};
        dev->UpdateSubresource(pick.id, 0, nullptr, w, 0);
        DrawVerts(quad, Topology::TriangleStrip);
        auto px = Read();
        for (int ch = 0; ch < 4; ++ch) EXPECT_NEAR(px[ch], expect[which][ch], 1) << "attribute " << which << " channel " << ch;
    }
}

TEST_F(GLDeviceTest, InputLayoutMustFeedEveryShaderInput)
{
    ASSERT_EQ(dev->CreateVertexShader(kPixelVS, &vs), result::Ok);
    // kPixelVS also reads COLOR0, which no element here supplies. The layout must be refused and
    // its handle must stay empty.
    InputElementDesc el[] = {{"POSITION", 0, Format::R32G32B32_Float, 0, 0}};
    EXPECT_EQ(dev->CreateInputLayout(el, 1, vs, &layout), result::InvalidArg);
    EXPECT_FALSE(layout);
}

TEST_F(GLDeviceTest, ShaderCompileErrorIsReported)
{
    EXPECT_EQ(dev->CreatePixelShader("#version 330 core\nvoid main() { nonsense; }", &ps), result::InvalidArg);
    // Made into a string to compare the text and not the pointer. Only the presence of a message
    // is checked, as the wording depends on the driver.
    EXPECT_NE(std::string(dev->GetLastError()), "");
}

TEST_F(GLDeviceTest, NoOverwriteMapKeepsEarlierVertices)
{
    MakeTarget(2, 1);
    UsePixelShaders();
    BufferHandle vb;
    // Room for two rectangles of six vertices each.
    ASSERT_EQ(dev->CreateBuffer(BufferDesc{sizeof(Vertex) * 12, Usage::Dynamic, Bind_VertexBuffer, CpuAccess_Write},
                                nullptr, &vb),
              result::Ok);
    auto left = Rect(0, 0, 1, 1, Rgba(255, 0, 0, 255));
    auto right = Rect(1, 0, 2, 1, Rgba(0, 0, 255, 255));
    void* p = nullptr;
    ASSERT_EQ(dev->Map(vb, MapKind::WriteDiscard, &p), result::Ok);
    std::memcpy(p, left.data(), sizeof(Vertex) * 6);
    dev->Unmap(vb);
    // WriteNoOverwrite is the caller's promise to leave data that earlier draws may use alone.
    // Vertices 0 to 5 must survive it, so the new ones go in from byte 16 * 6 = 96.
    ASSERT_EQ(dev->Map(vb, MapKind::WriteNoOverwrite, &p), result::Ok);
    std::memcpy(static_cast<char*>(p) + sizeof(Vertex) * 6, right.data(), sizeof(Vertex) * 6);
    dev->Unmap(vb);
    dev->IASetVertexBuffer(vb, sizeof(Vertex), 0);
    dev->IASetPrimitiveTopology(Topology::TriangleList);
    dev->Draw(6, 0);
    // The second rectangle is reached through the byte offset of the binding while Draw starts at
    // vertex 0 again, so this also checks that the offset is applied.
    dev->IASetVertexBuffer(vb, sizeof(Vertex), sizeof(Vertex) * 6);
    dev->Draw(6, 0);
    auto px = Read();
    EXPECT_EQ(At(px, 0, 0)[0], 255);
    EXPECT_EQ(At(px, 1, 0)[2], 255);
}

TEST_F(GLDeviceTest, HeadlessSwapChainHasAnOffscreenBackBuffer)
{
    std::unique_ptr<SwapChain> sc;
    SwapChainDesc sd;
    sd.width = 64;
    sd.height = 32;
    // There is no window to present to, so null is passed and the chain has to supply a texture of
    // its own.
    ASSERT_EQ(dev->CreateSwapChain(nullptr, sd, &sc), result::Ok);
    TextureHandle back;
    ASSERT_EQ(sc->GetBuffer(&back), result::Ok);
    TextureDesc td;
    ASSERT_EQ(dev->GetTextureDesc(back, &td), result::Ok);
    EXPECT_EQ(td.width, 64u);
    // The format was not set in sd, so this is what a chain gets by default.
    EXPECT_EQ(td.format, Format::B8G8R8A8_Unorm);
    RenderTargetView view;
    ASSERT_EQ(dev->CreateRenderTargetView(back, &view), result::Ok);
    const float c[4] = {1, 0, 0, 1};
    dev->ClearRenderTargetView(view, c);
    EXPECT_EQ(sc->Present(1), result::Ok);
    uint8_t px[4];
    // Reads the far corner, and only after Present, so the contents must still be there. The red
    // comes first although the buffer stores blue first.
    ASSERT_EQ(dev->ReadPixels(back, 63, 31, 1, 1, px), result::Ok);
    EXPECT_EQ(px[0], 255);
    // A view keeps its texture alive, so it is let go before the resize replaces the back buffer.
    dev->Release(view);
    ASSERT_EQ(sc->ResizeBuffers(2, 100, 50, Format::B8G8R8A8_Unorm), result::Ok);
    // Fetched again because the handle from before the resize can't be taken to stand for the new
    // buffer.
    ASSERT_EQ(sc->GetBuffer(&back), result::Ok);
    ASSERT_EQ(dev->GetTextureDesc(back, &td), result::Ok);
    EXPECT_EQ(td.width, 100u);
    EXPECT_EQ(td.height, 50u);
}

TEST_F(GLDeviceTest, ReleasedTextureStaysAliveWhileAViewHoldsIt)
{
    MakeTarget(2, 2);
    const float c[4] = {0, 1, 0, 1};
    dev->Release(target.id); // the view still holds it
    TextureDesc td;
    // The handle goes on working after its own release for as long as the view exists.
    ASSERT_EQ(dev->GetTextureDesc(target, &td), result::Ok);
    EXPECT_EQ(td.width, 2u);
    // What is drawn through the view lands in the texture, which reads back.
    dev->ClearRenderTargetView(rtv, c);
    uint8_t px[4] = {};
    ASSERT_EQ(dev->ReadPixels(target, 1, 1, 1, 1, px), result::Ok);
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[1], 255);
    EXPECT_EQ(px[3], 255);
    dev->Release(rtv); // the last holder: now the texture goes
    // MakeTarget left the view bound as the render target. That binding must not keep the texture
    // alive, and the old handle must be refused.
    EXPECT_EQ(dev->GetTextureDesc(target, &td), result::InvalidArg);
}

TEST_F(GLDeviceTest, AReleasedTextureIsStillSampledThroughItsView)
{
    MakeTarget(1, 1);
    ASSERT_NO_FATAL_FAILURE(UsePositionPipeline(kQuadVS, kSamplePS));
    const uint8_t red[4] = {255, 0, 0, 255};
    TextureHandle tex;
    ShaderResourceView srv;
    ASSERT_NO_FATAL_FAILURE(MakeSampledTexture(1, 1, red, &tex, &srv));
    dev->Release(tex.id); // the view still holds it
    // A texture made now must not take the held one's place.
    const uint8_t blue[4] = {0, 0, 255, 255};
    // Made while the red texture is released but still held. If its place were handed out again,
    // the view would sample blue.
    TextureDesc td;
    td.width = 1;
    td.height = 1;
    SubresourceData blueTexels{blue, 4};
    TextureHandle other;
    ASSERT_EQ(dev->CreateTexture2D(td, &blueTexels, &other), result::Ok);

    dev->PSSetShaderResources(0, 1, &srv);
    SamplerState sampler;
    ASSERT_EQ(dev->CreateSamplerState(SamplerDesc{}, &sampler), result::Ok);
    dev->PSSetSamplers(0, 1, &sampler);
    BufferHandle lookup;
    const float uv[4] = {0.5f, 0.5f, 0, 0};
    ASSERT_EQ(dev->CreateBuffer(BufferDesc{16, Usage::Default, Bind_ConstantBuffer, 0}, uv, &lookup), result::Ok);
    BufferHandle none;
    BufferHandle slots[3] = {none, none, lookup};
    dev->PSSetConstantBuffers(0, 3, slots);
    DrawVerts(std::vector<V2>{{-1, -1}, {-1, 1}, {1, -1}, {1, 1}}, Topology::TriangleStrip);
    auto px = Read();
    // Red shows that the view still leads to the texture it was made for, not to the newer one.
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[1], 0);
    EXPECT_EQ(px[2], 0);
    EXPECT_EQ(px[3], 255);

    TextureDesc kept;
    EXPECT_EQ(dev->GetTextureDesc(tex, &kept), result::Ok);
    dev->Release(srv);
    // The view is still bound to pixel slot 0, which must not count as a hold on the texture.
    EXPECT_EQ(dev->GetTextureDesc(tex, &kept), result::InvalidArg);
    TextureDesc otherDesc;
    // Letting the red texture go must leave the blue one alone.
    EXPECT_EQ(dev->GetTextureDesc(other, &otherDesc), result::Ok);
}

} // namespace

namespace {

TEST(GLDeviceContextsTest, TwoDevicesKeepTheirOwnObjects)
{
    std::unique_ptr<Device> a, b;
    // No list of levels and no place for the chosen one: both may be left out.
    ASSERT_EQ(CreateGLDevice(DriverType::Hardware, nullptr, 0, nullptr, &a, nullptr), result::Ok);
    ASSERT_EQ(CreateGLDevice(DriverType::Warp, nullptr, 0, nullptr, &b, nullptr), result::Ok);
    TextureDesc td;
    td.width = 2;
    td.height = 2;
    td.bindFlags = Bind_RenderTarget | Bind_ShaderResource;
    // Both devices make the same objects in the same order, so their handles may carry equal
    // numbers; the colours tell whose texture was read.
    TextureHandle ta, tb;
    RenderTargetView va, vb;
    ASSERT_EQ(a->CreateTexture2D(td, nullptr, &ta), result::Ok);
    ASSERT_EQ(b->CreateTexture2D(td, nullptr, &tb), result::Ok);
    ASSERT_EQ(a->CreateRenderTargetView(ta, &va), result::Ok);
    ASSERT_EQ(b->CreateRenderTargetView(tb, &vb), result::Ok);
    const float red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
    // OpenGL calls act on the context that is current on the thread, so with calls to a and b
    // taking turns each device has to see to it that its own is current.
    a->ClearRenderTargetView(va, red);
    b->ClearRenderTargetView(vb, blue);
    uint8_t pa[4], pb[4];
    ASSERT_EQ(a->ReadPixels(ta, 1, 1, 1, 1, pa), result::Ok);
    ASSERT_EQ(b->ReadPixels(tb, 1, 1, 1, 1, pb), result::Ok);
    EXPECT_EQ(pa[0], 255);
    EXPECT_EQ(pa[2], 0);
    EXPECT_EQ(pb[0], 0);
    EXPECT_EQ(pb[2], 255);
    // Destroying one device must leave the other with a working context and its textures.
    b.reset();
    ASSERT_EQ(a->ReadPixels(ta, 0, 0, 1, 1, pa), result::Ok);
    EXPECT_EQ(pa[0], 255);
}

TEST(GLDeviceContextsTest, UnsupportedDriversAndLevelsAreRefused)
{
    std::unique_ptr<Device> d;
    EXPECT_EQ(CreateGLDevice(DriverType::Reference, nullptr, 0, nullptr, &d, nullptr), result::Unsupported);
    const uint32_t onlyNewer[] = {feature::Level_11_1};
    EXPECT_EQ(CreateGLDevice(DriverType::Hardware, onlyNewer, 1, nullptr, &d, nullptr), result::Unsupported);
    // Neither refusal may leave a device behind.
    EXPECT_EQ(d, nullptr);
    // The first level is refused as above, so the next in the list is taken. The result is 10_0
    // although SetUp shows that 11_0 is available: the choice comes from the list and is not
    // raised to the best level there is.
    const uint32_t levels[] = {feature::Level_11_1, feature::Level_10_0};
    uint32_t chosen = 0;
    ASSERT_EQ(CreateGLDevice(DriverType::Hardware, levels, 2, nullptr, &d, &chosen), result::Ok);
    EXPECT_EQ(chosen, feature::Level_10_0);
}

} // namespace
