#include "render/TextureBlocks.h"

#include "core/Thread.h"
#include "render/PlatformTextures.h"
#include "render/PngImage.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

const uint8_t* g_table = nullptr;
uint32_t g_totalSize = 0; // bytes from the table start to the end of its last block

// The runner's own table is drawn on a thread of its own from the start-up on (its splash image alone takes a
// good part of a second to draw and encode), so the start does not wait for it (the thread starts once the window
// is made: see RunnerStartUp); the first look at a block waits
// for that thread. Main thread only, apart from the drawing itself.
struct BuiltinTableWorker
{
    Thread thread;
    bool running = false; // started and not yet waited for
    bool pending = false; // the built-in table is the one to use once drawn
    void Wait()
    {
        if (!running) return;
        Thread::Wait(&thread);
        running = false;
    }
    ~BuiltinTableWorker() { Wait(); }
};
BuiltinTableWorker g_builtinWorker;

int64_t DrawBuiltinTable(Thread*)
{
    TextureBlock_BuiltinTable();
    return 0;
}

// The table in use, once the built-in one is drawn when it is the one chosen.
const uint8_t* CurrentTable()
{
    if (g_builtinWorker.pending) {
        g_builtinWorker.Wait();
        g_builtinWorker.pending = false;
        TextureBlock_SetTable(TextureBlock_BuiltinTable());
    }
    return g_table;
}

uint32_t ReadLE32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void WriteLE32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    out[at] = v & 0xFF;
    out[at + 1] = (v >> 8) & 0xFF;
    out[at + 2] = (v >> 16) & 0xFF;
    out[at + 3] = (v >> 24) & 0xFF;
}

uint32_t Byte(float v)
{
    if (v <= 0.0f) return 0;
    if (v >= 1.0f) return 255;
    return static_cast<uint32_t>(v * 255.0f + 0.5f);
}

// White with the coverage as alpha.
uint32_t White(float coverage)
{
    return (Byte(coverage) << 24) | 0xFFFFFF;
}

float Clamp01(float v)
{
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}

// Coverage of particle shape `shape` (1..14) at the centre of pixel (x, y) of a 64 x 64 image.
float ShapeCoverage(int shape, int x, int y)
{
    const float cx = (x + 0.5f - 32.0f) / 32.0f, cy = (y + 0.5f - 32.0f) / 32.0f;
    const float r = std::sqrt(cx * cx + cy * cy);
    const float a = std::atan2(cy, cx);
    switch (shape) {
    case 1:
        return (x >= 31 && x <= 32 && y >= 31 && y <= 32) ? 1.0f : 0.0f; // pixel
    case 2:
        return Clamp01((0.95f - r) * 16.0f); // disk
    case 3:
        return (std::fabs(cx) < 0.8f && std::fabs(cy) < 0.8f) ? 1.0f : 0.0f; // square
    case 4:
        return Clamp01((0.08f - std::fabs(cy)) * 24.0f) * Clamp01((0.95f - std::fabs(cx)) * 8.0f); // line
    case 5: {                                                                                      // star
        float edge = 0.45f + 0.5f * std::pow(std::fabs(std::cos(2.5f * a)), 3.0f);
        return Clamp01((edge - r) * 12.0f);
    }
    case 6:
        return Clamp01((0.1f - std::fabs(r - 0.85f)) * 16.0f); // circle
    case 7:
        return Clamp01((0.25f - std::fabs(r - 0.65f)) * 8.0f); // ring
    case 8:
        return r < 1.0f ? std::sqrt(1.0f - r * r) : 0.0f; // sphere
    case 9:
        return Clamp01(1.0f - r) * Clamp01(1.0f - r); // flare
    case 10:
        return Clamp01(1.0f - r) * Clamp01((0.12f - std::fabs(cy * (1.0f - std::fabs(cx)))) * 10.0f); // spark
    case 11:
        return Clamp01((0.7f + 0.25f * std::sin(7.0f * a) - r) * 6.0f); // explosion
    case 12:
        return Clamp01(1.0f - r) * (0.7f + 0.3f * std::sin(5.0f * cx) * std::cos(4.0f * cy)); // cloud
    case 13:
        return Clamp01(1.0f - r) * 0.6f * (0.8f + 0.2f * std::sin(9.0f * cx + 3.0f * cy)); // smoke
    case 14: {                                                                             // snow
        float arms = std::fabs(std::cos(3.0f * a));
        return Clamp01((0.12f - r * (1.0f - arms) * 0.5f) * 10.0f) * Clamp01((0.9f - r) * 8.0f);
    }
    default:
        return 1.0f;
    }
}

std::vector<uint8_t> RawBlock(int32_t w, int32_t h, const std::vector<uint32_t>& px)
{
    std::vector<uint8_t> b(GRImage_RawHeaderSize + px.size() * 4);
    WriteLE32(b, 0, GRImage_RawTag);
    WriteLE32(b, 4, static_cast<uint32_t>(w));
    WriteLE32(b, 8, static_cast<uint32_t>(h));
    WriteLE32(b, 12, 0);
    std::memcpy(b.data() + GRImage_RawHeaderSize, px.data(), px.size() * 4);
    return b;
}

std::vector<uint8_t> BuildTable()
{
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<uint32_t> px(64 * 64);
    for (int shape = 0; shape <= 14; ++shape) {
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                px[y * 64 + x] = shape == 0 ? 0xFFFFFFFFu : White(ShapeCoverage(shape, x, y));
        blocks.push_back(RawBlock(64, 64, px));
    }
    // The debug overlay image: a row of 16 x 16 cells with a frame each, and a white bar area.
    std::vector<uint32_t> overlay(256 * 128);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 256; ++x) {
            bool frame = (x % 16 == 0) || (x % 16 == 15) || (y % 16 == 0) || (y % 16 == 15);
            overlay[y * 256 + x] = y < 64 ? (frame ? 0xFFFFFFFFu : 0x80FFFFFFu) : 0xFFFFFFFFu;
        }
    blocks.push_back(RawBlock(256, 128, overlay));
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            px[y * 64 + x] = White(ShapeCoverage(9, x, y));
    blocks.push_back(PNG_Encode(px.data(), 64, 64));
    // The splash: a dark field with a light ring in the middle.
    std::vector<uint32_t> splash(1920 * 1080);
    for (int y = 0; y < 1080; ++y)
        for (int x = 0; x < 1920; ++x) {
            float dx = (x - 960) / 200.0f, dy = (y - 540) / 200.0f;
            float ring = Clamp01((0.08f - std::fabs(std::sqrt(dx * dx + dy * dy) - 1.0f)) * 20.0f);
            uint32_t v = 0x18 + static_cast<uint32_t>(ring * (0xE0 - 0x18));
            splash[static_cast<size_t>(y) * 1920 + x] = 0xFF000000u | (v << 16) | (v << 8) | v;
        }
    blocks.push_back(PNG_Encode(splash.data(), 1920, 1080));

    std::vector<uint8_t> table(TextureBlock_FirstOffset);
    WriteLE32(table, 0, static_cast<uint32_t>(blocks.size()));
    for (size_t i = 0; i < blocks.size(); ++i) {
        WriteLE32(table, 4 + 8 * i, static_cast<uint32_t>(blocks[i].size()));
        WriteLE32(table, 8 + 8 * i, static_cast<uint32_t>(table.size()));
        table.insert(table.end(), blocks[i].begin(), blocks[i].end());
    }
    return table;
}

} // namespace

void TextureBlock_SetTable(const uint8_t* table)
{
    g_builtinWorker.pending = false;
    g_table = table;
    g_totalSize = 0;
    if (!table) return;
    uint32_t n = ReadLE32(table);
    // The extent reaches the end of the furthest block, so that no block's tail lies outside it.
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t end = ReadLE32(table + 8 + 8 * i) + ReadLE32(table + 4 + 8 * i);
        if (end > g_totalSize) g_totalSize = end;
    }
}

void TextureBlock_UseBuiltinTable()
{
    TextureBlock_SetTable(nullptr);
    g_builtinWorker.pending = true;
}

void TextureBlock_DrawAhead()
{
    // Without a thread the table is drawn at its first use. Below normal priority: on a busy machine the start-up
    // on the main thread goes first.
    if (g_builtinWorker.pending && !g_builtinWorker.running)
        g_builtinWorker.running = Thread::Start(&g_builtinWorker.thread, DrawBuiltinTable, nullptr, "Image block thread",
                                                eThreadPriority_BelowNormal);
}

const uint8_t* TextureBlock_Get(int32_t n, int32_t* size)
{
    *size = 0;
    CurrentTable();
    if (!g_table || n < 0 || static_cast<uint32_t>(n) >= ReadLE32(g_table)) return nullptr;
    *size = static_cast<int32_t>(ReadLE32(g_table + 4 + 8 * n));
    return g_table + ReadLE32(g_table + 8 + 8 * n);
}

GRTexture* TextureBlock_Load(int32_t n)
{
    int32_t size = 0;
    const uint8_t* block = TextureBlock_Get(n, &size);
    GRTextureDescription description{};
    if (block) {
        if (GRTexture* t = GR_Texture_CreateFromImage(block, size, &description, false)) return t;
    }
    // No such block: an empty texture object.
    return GR_Texture_Create(0, 0, 0, 0, GRFormat_RGBA8);
}

bool TextureBlock_Contains(const void* pointer)
{
    const auto* p = static_cast<const uint8_t*>(pointer);
    return g_table && p >= g_table && p < g_table + g_totalSize;
}

const uint8_t* TextureBlock_BuiltinTable()
{
    static const std::vector<uint8_t> table = BuildTable();
    return table.data();
}
