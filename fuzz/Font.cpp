// Font files as font_add opens them: the file put in the save area, opened through FreeType with the glyph records,
// kerning pairs and cache texture it makes, then every character it maps (and some it does not) drawn through the
// glyph cache, on the recording device. The input's last byte picks the size, style, range and antialiasing; the
// bytes before it are the font file.
#include "graphics/Font.h"
#include "FuzzSupport.h"
#include "datafile/GeneralInfo.h"
#include "graphics/GraphicsServices.h"
#include "graphics/PrimitiveDrawing.h"
#include "render/TextureTable.h"
#include "io/Folders.h"
#include "io/LoadSave.h"
#include "platform/gfx/RecordingDevice.h"
#include "platform/window/HeadlessWindow.h"
#include "render/GRDevice.h"
#include "render/VertexBuilder.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

std::unique_ptr<platform::window::HeadlessWindow> g_window;
platform::gfx::RecordingDevice* g_device = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz_Setup();
    // The save area (where font_add looks first) is the project's folder under the working folder's data home.
    GeneralInfo_Mutable().projectName = "fuzz_font";
    SavePrePend_Reset();
    platform::gfx::SetDeviceFactory(platform::gfx::CreateRecordingDevice);
    platform::window::WindowDesc desc;
    desc.width = 320;
    desc.height = 200;
    g_window = platform::window::CreateHeadlessWindow(desc);
    GR_SetFrameTargetSize(320, 200);
    if (!GR_D3D_Init(g_window.get(), 320, 200, 0) || !Start_Frame()) {
        std::fputs("fuzz: the recording device did not start\n", stderr);
        std::abort();
    }
    g_device = platform::gfx::RecordingDevice::Last();
    Graphics_ResetDrawState();
    Graphics_InstallServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (64u << 20)) return 0;
    const uint8_t pick = data[size - 1];
    if (!LoadSave_WriteSaveFile("input.ttf", data, size - 1)) {
        std::fputs("fuzz: the save area cannot hold the input\n", stderr);
        std::abort();
    }
    static const float kSizes[] = {12.0f, 7.5f, 30.0f, 0.5f, 200.0f, -4.0f, 64.0f, 16.0f};
    Font_SetAddAntialias((pick & 0x04) == 0);
    const bool wide = (pick & 0x80) != 0;
    const int32_t index = Font_Add("input.ttf", kSizes[(pick >> 3) & 7], (pick & 1) != 0, (pick & 2) != 0,
                                   wide ? 0 : 32, wide ? 255 : 127);
    if (index >= 0) {
        CFontQM* font = Font_Get(index);
        // Every character of the range, a few beyond it and one no font maps, twice: the second pass finds the
        // cells taken and reuses the oldest.
        std::vector<uint32_t> codes;
        for (uint32_t c = 0; c < 300; ++c)
            codes.push_back(c == 0 ? 0x25AF : c);
        codes.push_back(0xE000);
        codes.push_back(0xFFFF);
        codes.push_back(0);
        for (int pass = 0; pass < 2; ++pass) {
            font->DrawText(10, 10, codes.data(), 0xFFFFFF, 1.0f);
            (void)font->GetShift('W');
            VertexBuilder_Flush();
            VertexBuilder_EndFrame();
            g_device->ClearCalls();
        }
        Font_Delete(index);
    }
    // The table's entries go as the program's shut-down frees them.
    Texture_FreeAll();
    Font_SetAddAntialias(true);
    return 0;
}
