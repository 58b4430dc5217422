// Game data files with images for the graphics tests: images packed onto one PNG texture page (TPAG records with
// their rectangles, TXTR), sprites and fonts whose frames and glyph images are those page entries, loaded through
// the runner's chunk walk with the graphics services installed.
#pragma once

#include "support/GraphicsFixtures.h"

#include "datafile/GeneralInfo.h"
#include "datapack/FormWriter.h"
#include "datapack/GraphicsChunks.h"
#include "datapack/RunnerChunks.h"
#include "graphics/GraphicsServices.h"
#include "graphics/PrimitiveDrawing.h"
#include "input/GamepadMapping.h"
#include "render/PngImage.h"
#include "room/Cameras.h"
#include "runner/GameData.h"
#include "script/BuiltinTable.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace graphicstest {

struct GraphicsFile
{
    std::vector<datapack::Image> images; // packed onto page 0, in order; sprites and fonts name them by position
    std::vector<std::optional<datapack::SpriteRecord>> sprites;
    std::vector<std::optional<datapack::FontRecord>> fonts;
    std::vector<std::optional<datapack::BackgroundRecord>> backgrounds;
    std::vector<datapack::TextureGroupRecord> groups; // written (with groupVersion) when not empty
    int32_t groupVersion = 1;
    std::vector<datapack::EmbeddedImageRecord> embedded; // entries name images by position
    int32_t embeddedVersion = 1;
    int32_t pageWidth = 128;
    bool trim = false;
    bool newerTool = true;
    uint8_t bytecode = 17;
    datapack::PackedPage packed; // filled by Build

    std::vector<uint8_t> Build()
    {
        datapack::FormWriter f;
        datapack::Gen8 g;
        g.bytecodeVersion = bytecode;
        g.majorToolVersion = newerTool ? 2 : 1;
        datapack::WriteGEN8(f, g);
        packed = datapack::PackImages(images, pageWidth, 0, trim);
        // TPAG first: the records that point at page entries need its labels, and TXTR rewrites it.
        std::vector<datapack::Label> labels = datapack::WriteTPAGRecords(f, packed.entries);
        if (!sprites.empty()) datapack::WriteSPRT(f, sprites, labels, newerTool);
        if (!backgrounds.empty()) datapack::WriteBGND(f, backgrounds, labels);
        if (!fonts.empty()) datapack::WriteFONT(f, fonts, labels, bytecode >= 17);
        if (!groups.empty()) datapack::WriteTGIN(f, groups, groupVersion);
        if (!embedded.empty()) datapack::WriteEMBI(f, embedded, labels, embeddedVersion);
        datapack::WriteTXTR(f, {{0, 0, datapack::EncodePNG(packed.page)}}, newerTool);
        return f.Build();
    }
};

// The recording device with the graphics services installed and a data file loaded on demand.
class GraphicsDataTest : public RecordedGraphicsTest
{
protected:
    void SetUp() override
    {
        RecordedGraphicsTest::SetUp();
        Graphics_ResetDrawState();
        Graphics_InstallServices();
    }
    void TearDown() override
    {
        Graphics_FreeAssets();
        Runner_FreeGameData();
        // What a load makes beside the game's data: the default camera, and the pad mappings that registering
        // the built-ins loads.
        g_CameraManager.FreeAll();
        GamepadMapping_FreeDatabase();
        RecordedGraphicsTest::TearDown();
    }
    bool Load(const std::vector<uint8_t>& bytes)
    {
        GameData_ClearLoadError();
        g_LoadedGame.image = bytes;
        const auto& img = g_LoadedGame.image;
        if (!LoadGameHeader(img.data(), static_cast<uint32_t>(img.size()))) return false;
        return ProcessChunks(img.data(), static_cast<uint32_t>(img.size()));
    }
    // Every textured vertex drawn since the last ClearCalls.
    std::vector<TexturedVertex> Vertices()
    {
        std::vector<TexturedVertex> all;
        for (const RecordedDraw& d : FlushAndDraws()) {
            std::vector<TexturedVertex> v = d.Vertices<TexturedVertex>();
            all.insert(all.end(), v.begin(), v.end());
        }
        return all;
    }
};

// An image of one colour with a transparent border of `border` pixels.
inline datapack::Image SolidImage(int32_t w, int32_t h, uint32_t colour, int32_t border = 0)
{
    datapack::Image image(w, h, 0);
    for (int32_t y = border; y < h - border; ++y)
        for (int32_t x = border; x < w - border; ++x)
            image.At(x, y) = colour;
    return image;
}

// Everything the debug console printed since the test last cleared it, joined (install CaptureConsole as the
// console's hook).
inline std::string& ConsoleText()
{
    static std::string text;
    return text;
}
inline void CaptureConsole(const char* text)
{
    ConsoleText() += text;
}

// Writes a frame read back (RGBA words, rows top first) as a PNG file to the path in the environment variable, when
// it is set, so that the frame can be looked at.
inline void KeepFrameIfAsked(const char* variable, const uint32_t* pixels, int32_t width, int32_t height)
{
    const char* path = std::getenv(variable);
    if (path == nullptr) return;
    const std::vector<uint8_t> png = PNG_Encode(pixels, width, height);
    if (FILE* f = std::fopen(path, "wb")) {
        std::fwrite(png.data(), 1, png.size(), f);
        std::fclose(f);
    }
}

// The routine of a built-in of a registration table, found by name (a test failure when absent).
inline BuiltinRoutine TableRoutine(const BuiltinTableEntry* (*table)(size_t*), const char* name)
{
    size_t n = 0;
    const BuiltinTableEntry* t = table(&n);
    for (size_t i = 0; i < n; ++i)
        if (std::string(t[i].name) == name) return t[i].routine;
    ADD_FAILURE() << "no built-in " << name;
    return nullptr;
}

} // namespace graphicstest
