#include "graphics/PngFile.h"

#include "io/LoadSave.h"
#include "render/PngImage.h"
#include "render/RenderLog.h"

#include <string>
#include <vector>

bool write_png_file(const char* path, const uint32_t* pixels, int32_t width, int32_t height)
{
    std::string full;
    LoadSave_TranslateSavePath(full, path);
    if (full.empty()) return false; // refused or empty name: nothing to open
    std::vector<uint8_t> png = PNG_Encode(pixels, width, height);
    if (png.empty()) {
        Render_Log("[write_png_file] Error during writing bytes\n");
        return false;
    }
    return LoadSave_WriteSaveFile(path, png.data(), png.size());
}
