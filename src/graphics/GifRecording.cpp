#include "graphics/GifRecording.h"

#include "core/MemoryManager.h"
#include "graphics/GifQuantiser.h"
#include "io/BufferTable.h"
#include "render/Surfaces.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

static_assert(Gif_MaxSide == Surface_MaxSide, "a GIF frame is at most the largest surface");

namespace {

std::vector<GifFileType*>& GifTable()
{
    static std::vector<GifFileType*> table;
    return table;
}

int32_t GifBufferOf(const GifFileType* gif)
{
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(gif->UserData));
}

int GifWriteToBuffer(GifFileType* gif, const GifByteType* bytes, int length)
{
    if (length > 0) Buffer_WriteBytes(GifBufferOf(gif), bytes, length);
    return length;
}

void GifFillFixedPalette(ColorMapObject* map)
{
    for (int32_t r = 0; r < 8; ++r)
        for (int32_t g = 0; g < 8; ++g)
            for (int32_t b = 0; b < 4; ++b) {
                GifColorType& c = map->Colors[32 * r + 4 * g + b];
                c.Red = static_cast<GifByteType>((2 * r + 1) * 255 / 16);
                c.Green = static_cast<GifByteType>((2 * g + 1) * 255 / 16);
                c.Blue = static_cast<GifByteType>((2 * b + 1) * 255 / 8);
            }
}

GifFileType* GifAt(int32_t index)
{
    std::vector<GifFileType*>& table = GifTable();
    if (index < 0 || static_cast<size_t>(index) >= table.size()) return nullptr;
    return table[static_cast<size_t>(index)];
}

// A frame under construction; what giflib allocated for it is freed when it goes.
struct GifFrameParts
{
    SavedImage image{};
    ~GifFrameParts()
    {
        if (image.ImageDesc.ColorMap != nullptr) GifFreeMapObject(image.ImageDesc.ColorMap);
        delete[] image.RasterBits;
    }
};

// Frees an unsaved GIF's handle (closing writes a trailer byte into its buffer, which goes with it). Closing
// frees the handle but not the frames added to it, which go first.
void GifDiscard(GifFileType* gif)
{
    GifFreeSavedImages(gif);
    int error = 0;
    EGifCloseFile(gif, &error);
}

// Writes the whole file and frees the handle, whatever the outcome. The writer closes the handle only when it
// wrote everything; it leaves the frames added to the handle, and replaces the screen's palette by a copy of its
// own without freeing the one it had: those are freed here.
bool GifWriteAndFree(GifFileType* gif)
{
    GifFileType frames{};
    frames.SavedImages = gif->SavedImages;
    frames.ImageCount = gif->ImageCount;
    ColorMapObject* screenMap = gif->SColorMap;
    const bool written = EGifSpew(gif) != GIF_ERROR;
    if (written) {
        if (screenMap != nullptr) GifFreeMapObject(screenMap);
    } else {
        if (gif->SColorMap != screenMap && screenMap != nullptr) GifFreeMapObject(screenMap);
        gif->SavedImages = nullptr;
        gif->ImageCount = 0;
        int error = 0;
        EGifCloseFile(gif, &error);
    }
    GifFreeSavedImages(&frames);
    return written;
}

} // namespace

int32_t Gif_PaletteEntry(uint32_t colour)
{
    uint32_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    return static_cast<int32_t>((r >> 5) * 32 + (g >> 5) * 4 + (b >> 6));
}

int32_t Gif_Open(int32_t width, int32_t height, int32_t background)
{
    // A frame is a surface's picture: no side may be longer than the largest surface the device makes
    // (which also keeps it inside the logical screen's 16-bit fields), so a frame's raster is at most
    // Gif_MaxSide x Gif_MaxSide bytes.
    if (width < 1 || height < 1 || width > Gif_MaxSide || height > Gif_MaxSide) return -1;
    std::vector<GifFileType*>& table = GifTable();
    size_t slot = 0;
    while (slot < table.size() && table[slot] != nullptr)
        ++slot;
    if (slot == table.size()) table.resize(table.empty() ? 1 : table.size() * 2, nullptr);

    int32_t buffer = Buffer_Create(16384, 1, 1);
    if (buffer < 0) return -1;
    int error = 0;
    GifFileType* gif = EGifOpen(reinterpret_cast<void*>(static_cast<intptr_t>(buffer)), GifWriteToBuffer, &error);
    if (gif == nullptr) {
        Buffer_Free(buffer);
        return -1;
    }
    gif->SWidth = width;
    gif->SHeight = height;
    gif->SColorResolution = 8;
    gif->SBackGroundColor = background;
    gif->ExtensionBlockCount = 0;
    gif->ExtensionBlocks = nullptr;
    gif->SColorMap = GifMakeMapObject(256, nullptr);
    if (gif->SColorMap != nullptr) GifFillFixedPalette(gif->SColorMap);
    table[slot] = gif;
    return static_cast<int32_t>(slot);
}

GifAddResult Gif_AddSurface(int32_t index, int32_t surface, int32_t delay, int32_t x, int32_t y, bool learned)
{
    GifFileType* gif = GifAt(index);
    if (gif == nullptr || !Surface_Exists(surface)) return GifAddResult::BadGif;
    const int32_t w = gif->SWidth, h = gif->SHeight;
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    if (learned && count < static_cast<size_t>(GifQuantiser::MinPixels)) return GifAddResult::TooSmall;

    GifFrameParts frame;
    SavedImage& image = frame.image;
    image.ImageDesc.Left = 0;
    image.ImageDesc.Top = 0;
    image.ImageDesc.Width = w;
    image.ImageDesc.Height = h;
    image.ImageDesc.Interlace = false;
    image.ImageDesc.ColorMap = learned ? GifMakeMapObject(256, nullptr) : GifMakeMapObject(256, gif->SColorMap->Colors);
    if (image.ImageDesc.ColorMap == nullptr) return GifAddResult::Unreadable;
    image.RasterBits = new GifByteType[count];
    std::memset(image.RasterBits, gif->SBackGroundColor, count);

    const int32_t sw = Surface_GetWidth(surface), sh = Surface_GetHeight(surface);
    uint32_t* pixels = Surface_GetPixels(surface, 0, 0, sw, sh);
    if (pixels == nullptr) return GifAddResult::Unreadable;
    // Only the part of the frame that the surface covers is read; the learner reads the surface in place, so
    // the memory a frame takes beyond its raster is the surface's own size.
    GifFramePixels view;
    view.surface = pixels;
    view.surfaceWidth = sw;
    view.surfaceHeight = sh;
    view.x = x;
    view.y = y;
    view.width = w;
    view.height = h;
    if (learned) {
        GifQuantiser learner(view);
        uint8_t palette[3 * GifQuantiser::NetSize];
        learner.Quantise(palette, image.RasterBits);
        for (int32_t k = 0; k < GifQuantiser::NetSize; ++k) {
            GifColorType& c = image.ImageDesc.ColorMap->Colors[k];
            c.Red = palette[3 * k];
            c.Green = palette[3 * k + 1];
            c.Blue = palette[3 * k + 2];
        }
    } else {
        const int64_t left = std::max<int64_t>(0, -int64_t{x}), right = std::min<int64_t>(w, int64_t{sw} - x);
        const int64_t top = std::max<int64_t>(0, -int64_t{y}), bottom = std::min<int64_t>(h, int64_t{sh} - y);
        for (int64_t i = top; i < bottom; ++i) {
            const uint32_t* row = pixels + (y + i) * sw + x;
            GifByteType* out = image.RasterBits + i * w;
            for (int64_t j = left; j < right; ++j)
                out[j] = static_cast<GifByteType>(Gif_PaletteEntry(row[j]));
        }
    }
    MM_FREE(pixels);
    // The copy's extension blocks are added to it directly: giflib copies a frame's extension list without
    // the bytes it points at, so blocks of the temporary frame would be freed twice.
    SavedImage* saved = GifMakeSavedImage(gif, &image);
    if (saved == nullptr) return GifAddResult::Unreadable;
    static const char kLoopName[] = "NETSCAPE2.0";
    GifAddExtensionBlock(&saved->ExtensionBlockCount, &saved->ExtensionBlocks, APPLICATION_EXT_FUNC_CODE, 11,
                         reinterpret_cast<unsigned char*>(const_cast<char*>(kLoopName)));
    unsigned char loop[3] = {1, 0, 0};
    GifAddExtensionBlock(&saved->ExtensionBlockCount, &saved->ExtensionBlocks, CONTINUE_EXT_FUNC_CODE, 3, loop);
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSAL_UNSPECIFIED;
    control.UserInputFlag = false;
    control.DelayTime = delay;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType controlBytes[4];
    size_t controlLength = EGifGCBToExtension(&control, controlBytes);
    GifAddExtensionBlock(&saved->ExtensionBlockCount, &saved->ExtensionBlocks, GRAPHICS_EXT_FUNC_CODE,
                         static_cast<unsigned>(controlLength), controlBytes);
    return GifAddResult::Added;
}

int32_t Gif_Finish(int32_t index)
{
    GifFileType* gif = GifAt(index);
    if (gif == nullptr) return -1;
    GifTable()[static_cast<size_t>(index)] = nullptr;
    int32_t buffer = GifBufferOf(gif);
    if (!GifWriteAndFree(gif)) {
        Buffer_Free(buffer);
        return -1;
    }
    return buffer;
}

bool Gif_SaveFile(int32_t index, const char* name)
{
    if (GifAt(index) == nullptr) return false;
    int32_t buffer = Gif_Finish(index);
    if (buffer < 0) return true;
    if (IBuffer* b = Buffer_Get(buffer)) b->Save(name, 0, -1);
    Buffer_Free(buffer);
    return true;
}

void Gif_FreeAll()
{
    for (GifFileType*& gif : GifTable()) {
        if (gif == nullptr) continue;
        int32_t buffer = GifBufferOf(gif);
        GifDiscard(gif);
        Buffer_Free(buffer);
        gif = nullptr;
    }
    GifTable().clear();
}
