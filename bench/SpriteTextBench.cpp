// Sprites per second through the draw_sprite_ext built-in into the recording device, with every sprite on one
// texture and with a texture change between sprites; text glyphs per second through draw_text with the built-in
// font.
#include "core/RValue.h"
#include "graphics/AssetDrawingBuiltins.h"
#include "graphics/GraphicsServices.h"
#include "graphics/PrimitiveDrawing.h"
#include "graphics/SpriteTable.h"
#include "graphics/Text.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "RecordingFrame.h"

namespace {

// Lives for one benchmark run, and member order matters: ok is initialised from frame, so frame
// must stay declared first.
struct Device
{
    BenchRecordingFrame frame;
    bool ok = frame.Ok();
    Device()
    {
        Graphics_ResetDrawState();
        Graphics_SetDefaultView(0, 0, 640, 480, 0);
        Graphics_DirtyCullRect();
    }
    ~Device()
    {
        // A destructor body runs before the members are destroyed, so text and sprites are
        // released while frame still exists.
        Text_Free();
        Sprite_FreeAll();
    }
    // Submits the batch, forgets the recorded calls and starts a new frame now and then.
    void Cycle(int64_t n)
    {
        frame.Submit();
        // n is the running item total, so the low 16 bits reach zero only at multiples of 65536.
        // With 1000 sprites a batch that first happens at 8,192,000, or every 8192 batches; the
        // 1080 glyphs of a text batch give the same interval.
        if ((n & 0xFFFF) == 0) BenchRecordingFrame::NextFrame();
    }
};

// Linear search by exact name, done once before the timed loop; an unknown name gives nullptr.
BuiltinRoutine Find(const char* name)
{
    size_t count = 0;
    const BuiltinTableEntry* table = Graphics_AssetBuiltinTable(&count);
    for (size_t i = 0; i < count; ++i)
        if (std::strcmp(table[i].name, name) == 0) return table[i].routine;
    return nullptr;
}

void DrawSprites(benchmark::State& state, bool textureChange)
{
    Device device;
    if (!device.ok) {
        state.SkipWithError("device did not start");
        return;
    }
    std::vector<uint32_t> pixels(16 * 16, 0xFF3366FFu);
    const int32_t a = Sprite_AddFromPixels(pixels.data(), 16, 16, 1, false, false, 8, 8);
    const int32_t b = Sprite_AddFromPixels(pixels.data(), 16, 16, 1, false, false, 8, 8);
    BuiltinRoutine drawSpriteExt = Find("draw_sprite_ext");
    RValue args[9];
    // Every argument becomes a real here, so the loop can write the .real fields directly.
    // args[1], the subimage, stays 0.
    for (RValue& v : args)
        v = RValue_MakeReal(0);
    RValue result = RValue_MakeUndefined();
    int64_t n = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            // With textureChange, even i draws a and odd i draws b, so neighbouring draws never
            // share a sprite, even across batches.
            args[0].real = (textureChange && (i & 1)) ? b : a;
            // x runs from 20 to 619 and y from 20 to 459, inside the 640 by 480 view; i = 999
            // gives 419 and 139.
            args[2].real = 20 + (i % 600);
            args[3].real = 20 + (i % 440);
            args[4].real = 1;
            args[5].real = 1;
            args[6].real = i % 360;
            args[7].real = 0xFFFFFF;
            args[8].real = 1;
            drawSpriteExt(result, nullptr, nullptr, 9, args);
        }
        n += 1000;
        device.Cycle(n);
    }
    state.SetItemsProcessed(n);
}

void BM_DrawSpriteExtOneTexture(benchmark::State& state)
{
    DrawSprites(state, false);
}
void BM_DrawSpriteExtTextureChange(benchmark::State& state)
{
    DrawSprites(state, true);
}

void BM_DrawTextGlyphs(benchmark::State& state)
{
    Device device;
    if (!device.ok) {
        state.SkipWithError("device did not start");
        return;
    }
    BuiltinRoutine drawText = Find("draw_text");
    const char* line = "The quick brown fox jumps over the lazy dog 0123456789";
    // Spaces count as glyphs too: 54 per line, 1080 per batch of 20.
    const int64_t glyphs = static_cast<int64_t>(std::strlen(line));
    RValue args[3] = {RValue_MakeReal(10), RValue_MakeReal(10), RValue_MakeUndefined()};
    RValue_SetString(&args[2], line);
    RValue result = RValue_MakeUndefined();
    int64_t n = 0;
    for (auto _ : state) {
        for (int i = 0; i < 20; ++i)
            drawText(result, nullptr, nullptr, 3, args);
        n += 20 * glyphs;
        device.Cycle(n);
    }
    // The string is reused by every call, so it is released only after the loop.
    RValue_Free(&args[2]);
    state.SetItemsProcessed(n);
}

} // namespace

BENCHMARK(BM_DrawSpriteExtOneTexture);
BENCHMARK(BM_DrawSpriteExtTextureChange);
BENCHMARK(BM_DrawTextGlyphs);
