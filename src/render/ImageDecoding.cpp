#include "render/ImageDecoding.h"

#include "render/PngImage.h"

#include <gif_lib.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Largest side accepted from any decoder: what a texture can hold.
constexpr uint32_t kMaxSide = 16384;

struct JpegError
{
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// The error exit returns to the decoder through the jump, so no script exception unwinds through the library.
void JpegErrorExit(j_common_ptr info)
{
    auto* err = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, err->message);
    std::longjmp(err->jump, 1);
}

void JpegWarning(j_common_ptr info, int level)
{
    if (level >= 0) return; // trace messages
    // A damaged stream warns once per damaged block; the first warning of a decode says it, the rest repeat it.
    if (info->err->num_warnings++ > 0) return;
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    std::fprintf(stderr, "%s\n", text);
}

struct GifSource
{
    const uint8_t* data;
    size_t length;
    size_t pos;
};

int GifRead(GifFileType* file, GifByteType* buffer, int wanted)
{
    auto* src = static_cast<GifSource*>(file->UserData);
    if (wanted <= 0) return 0;
    size_t n = std::min(static_cast<size_t>(wanted), src->length - src->pos);
    std::memcpy(buffer, src->data + src->pos, n);
    src->pos += n;
    return static_cast<int>(n);
}

} // namespace

bool Image_SizePlausible(uint32_t width, uint32_t height, size_t length, uint64_t pixelsPerByte)
{
    constexpr uint64_t kAlwaysFine = uint64_t{1} << 20;
    const uint64_t pixels = uint64_t{width} * height;
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return false;
    return pixels <= kAlwaysFine || pixels / pixelsPerByte <= length;
}

bool PNG_DecodeImage(const uint8_t* data, size_t length, DecodedImage* out)
{
    int32_t w = 0, h = 0;
    uint32_t* px = PNG_Decode(data, length, &w, &h, false);
    if (!px) return false;
    out->width = w;
    out->height = h;
    out->pixels.assign(px, px + size_t(w) * size_t(h));
    PNG_FreeDecoded();
    return true;
}

namespace {

// What a JPEG decode makes. It lives in the caller's frame: a library error jumps back over the decoding frame,
// whose own objects would not be destroyed, so every block the decode allocates is held here.
struct JpegResult
{
    std::vector<uint8_t> row;
    std::vector<uint32_t> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
    std::string message;
};

bool JpegDecodeInto(const uint8_t* data, size_t length, JpegResult* result)
{
    jpeg_decompress_struct info;
    JpegError err;
    std::memset(&info, 0, sizeof info);
    info.err = jpeg_std_error(&err.base);
    err.base.error_exit = JpegErrorExit;
    err.base.emit_message = JpegWarning;
    err.message[0] = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        result->message = err.message;
        return false;
    }
    jpeg_create_decompress(&info);
    // The memory source ends the data with an end-of-image marker when the decoder reads past it.
    jpeg_mem_src(&info, data, static_cast<unsigned long>(length));
    int header;
    do {
        header = jpeg_read_header(&info, FALSE);
    } while (header == JPEG_HEADER_TABLES_ONLY);
    if (header == JPEG_SUSPENDED ||
        !Image_SizePlausible(info.image_width, info.image_height, length, IMAGE_JPEG_PIXELS_PER_BYTE)) {
        if (header != JPEG_SUSPENDED)
            result->message = "JPEG image of " + std::to_string(info.image_width) + " x " + std::to_string(info.image_height) +
                     " pixels refused: more than its bytes can describe or than a texture can hold";
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_start_decompress(&info);
    const uint32_t w = info.output_width, h = info.output_height;
    const int components = info.output_components;
    result->row.resize(size_t(w) * size_t(components));
    result->pixels.assign(size_t(w) * size_t(h), 0);
    while (info.output_scanline < h) {
        JSAMPROW rows[1] = {result->row.data()};
        const uint32_t y = info.output_scanline;
        if (jpeg_read_scanlines(&info, rows, 1) != 1) break;
        uint32_t* dst = result->pixels.data() + size_t(y) * w;
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* p = result->row.data() + size_t(x) * components;
            if (components == 1)
                dst[x] = 0xFF000000u + p[0] * 0x010101u;
            else if (components == 3)
                dst[x] = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | 0xFF000000u;
            else if (components == 4)
                dst[x] = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    result->width = w;
    result->height = h;
    return true;
}

} // namespace

bool JPEG_Decode(const uint8_t* data, size_t length, DecodedImage* out, std::string* error)
{
    if (!data || length < 3) return false;
    JpegResult result;
    if (!JpegDecodeInto(data, length, &result)) {
        if (error) *error = result.message;
        return false;
    }
    out->width = static_cast<int32_t>(result.width);
    out->height = static_cast<int32_t>(result.height);
    out->pixels = std::move(result.pixels);
    return true;
}

namespace {

// Reads the records up to the first image and that image's raster. Only the first image is read, and its size is
// checked before its raster is allocated (a whole-file read would size every frame's raster from its descriptor).
// The last graphics control block before the image with its transparency flag set names the transparent index.
bool GifReadFirstImage(GifFileType* file, std::vector<GifPixelType>* raster, int* transparent)
{
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(file, &type) != GIF_OK) return false;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(file, &code, &block) != GIF_OK) return false;
            if (block != nullptr && code == GRAPHICS_EXT_FUNC_CODE && block[0] == 4 && (block[1] & 1))
                *transparent = block[4];
            while (block != nullptr)
                if (DGifGetExtensionNext(file, &block) != GIF_OK) return false;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) return false; // the end, or a record no GIF has: no image
        if (DGifGetImageDesc(file) != GIF_OK) return false;
        const GifImageDesc& d = file->Image;
        if (d.Width <= 0 || d.Height <= 0 || static_cast<uint32_t>(d.Width) > kMaxSide ||
            static_cast<uint32_t>(d.Height) > kMaxSide)
            return false;
        raster->assign(size_t(d.Width) * size_t(d.Height), 0);
        // Interlaced rows come in four passes: every 8th from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
        static const int kStart[4] = {0, 4, 2, 1};
        static const int kStep[4] = {8, 8, 4, 2};
        for (int pass = d.Interlace ? 0 : 3; pass < 4; ++pass)
            for (int y = d.Interlace ? kStart[pass] : 0; y < d.Height; y += d.Interlace ? kStep[pass] : 1)
                if (DGifGetLine(file, raster->data() + size_t(y) * size_t(d.Width), d.Width) != GIF_OK) return false;
        return true;
    }
}

} // namespace

bool GIF_Decode(const uint8_t* data, size_t length, DecodedImage* out)
{
    if (!data || length < 6) return false;
    GifSource src{data, length, 0};
    int status = 0;
    GifFileType* file = DGifOpen(&src, GifRead, &status);
    if (!file) return false;
    std::vector<GifPixelType> raster;
    int transparent = -1;
    if (file->SWidth <= 0 || file->SHeight <= 0 || static_cast<uint32_t>(file->SWidth) > kMaxSide ||
        static_cast<uint32_t>(file->SHeight) > kMaxSide || !GifReadFirstImage(file, &raster, &transparent)) {
        DGifCloseFile(file, &status);
        return false;
    }
    // The logical screen is bounded by the frame it holds: a few bytes may not ask for a canvas of a hundred
    // million pixels around a frame of one.
    const uint64_t screen = uint64_t(file->SWidth) * uint64_t(file->SHeight);
    const uint64_t frame = uint64_t(file->Image.Width) * uint64_t(file->Image.Height);
    if (screen > (uint64_t{1} << 20) && screen > 16 * frame) {
        std::fprintf(stderr, "GIF logical screen of %d x %d pixels refused: its frame covers %d x %d\n",
                     file->SWidth, file->SHeight, file->Image.Width, file->Image.Height);
        DGifCloseFile(file, &status);
        return false;
    }
    const int32_t w = file->SWidth, h = file->SHeight;
    std::vector<uint32_t> pixels(size_t(w) * size_t(h), 0);
    const ColorMapObject* map = file->SColorMap ? file->SColorMap : file->Image.ColorMap;
    if (map) {
        // The first image is placed at its own position; raster bytes outside the colour map stay transparent.
        const GifImageDesc& d = file->Image;
        for (int32_t y = 0; y < d.Height; ++y)
            for (int32_t x = 0; x < d.Width; ++x) {
                const int32_t sx = d.Left + x, sy = d.Top + y;
                if (sx < 0 || sy < 0 || sx >= w || sy >= h) continue;
                const int index = raster[size_t(y) * d.Width + x];
                if (index >= map->ColorCount) continue;
                const GifColorType& c = map->Colors[index];
                pixels[size_t(sy) * w + sx] = uint32_t(c.Red) | (uint32_t(c.Green) << 8) | (uint32_t(c.Blue) << 16) |
                                              (index == transparent ? 0u : 0xFF000000u);
            }
    }
    DGifCloseFile(file, &status);
    out->width = w;
    out->height = h;
    out->pixels = std::move(pixels);
    return true;
}

bool Image_Decode(const uint8_t* data, size_t length, DecodedImage* out)
{
    if (!data || length < 4) return false;
    if (data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF && JPEG_Decode(data, length, out)) return true;
    if (std::memcmp(data, "GIF8", 4) == 0 && GIF_Decode(data, length, out)) return true;
    return PNG_DecodeImage(data, length, out);
}
