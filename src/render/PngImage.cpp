/*
 * Turns PNG blocks into 32-bit RGBA pixels and back through libpng. A decode reads the block
 * through a bounds-checked callback into one shared buffer, optionally halves the image by the
 * global texture scale, and returns a pointer into that buffer, so a second decode ends the life
 * of the first result. Reading the size alone parses the header bytes directly and leaves the
 * buffer untouched, while encoding works in its own temporary block and returns a copy.
 */
#include "render/PngImage.h"

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "render/ImageDecoding.h"

#include <png.h>

#include <cstring>

namespace {

// Backing store of the pointer PNG_Decode returns; resizing or clearing it ends that pointer's
// validity.
std::vector<uint32_t> g_decoded;
int32_t g_scale = 1;

uint32_t ReadBE32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Halves an image by averaging 2 x 2 blocks per channel.
void Halve(std::vector<uint32_t>& px, int32_t& w, int32_t& h)
{
    // Integer division drops an odd last column or row: 5 x 4 becomes 2 x 2.
    int32_t nw = w / 2, nh = h / 2;
    std::vector<uint32_t> out(static_cast<size_t>(nw) * nh);
    for (int32_t y = 0; y < nh; ++y)
        for (int32_t x = 0; x < nw; ++x) {
            const uint32_t a = px[(2 * y) * w + 2 * x], b = px[(2 * y) * w + 2 * x + 1];
            const uint32_t c = px[(2 * y + 1) * w + 2 * x], d = px[(2 * y + 1) * w + 2 * x + 1];
            uint32_t r = 0;
            // A channel sum is at most 4 * 255 = 1020, and a quarter of that fits a byte, so no
            // channel spills into the next. Values 1, 2, 2, 2 give 7 / 4 = 1.
            for (int s = 0; s < 32; s += 8)
                r |= ((((a >> s) & 0xFF) + ((b >> s) & 0xFF) + ((c >> s) & 0xFF) + ((d >> s) & 0xFF)) / 4) << s;
            out[static_cast<size_t>(y) * nw + x] = r;
        }
    px.swap(out);
    w = nw;
    h = nh;
}

} // namespace

bool PNG_GetSize(const void* block, size_t size, int32_t* width, int32_t* height)
{
    // Signature, then the IHDR chunk: length, "IHDR", width, height.
    if (!block || size < 24) return false;
    const uint8_t* p = static_cast<const uint8_t*>(block);
    // The chunk length takes bytes 8 to 11, so the type starts at 12, the width at 16 and the
    // height at 20, which is why 24 bytes are enough.
    if (std::memcmp(p, kSignature, 8) != 0 || std::memcmp(p + 12, "IHDR", 4) != 0) return false;
    uint32_t w = ReadBE32(p + 16), h = ReadBE32(p + 20);
    // Larger values would turn negative in the int32_t results.
    if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return false;
    *width = static_cast<int32_t>(w);
    *height = static_cast<int32_t>(h);
    return true;
}

namespace {

struct PngSource
{
    const uint8_t* data;
    size_t length;
    size_t pos;
};

// Reads only inside the block: a read past its end is a libpng error, not an over-read.
void ReadFromBlock(png_structp png, png_bytep out, png_size_t n)
{
    auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
    // Comparing with the bytes left, instead of pos + n with the length, cannot overflow. The
    // subtraction does not wrap because pos starts at 8 and PNG_Decode refuses shorter blocks.
    if (n > src->length - src->pos) png_error(png, "read past the end of the image block");
    std::memcpy(out, src->data + src->pos, n);
    src->pos += n;
}

// Decodes into g_decoded; every colour type and depth comes out as 8-bit RGBA.
bool DecodeRgba(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    std::vector<png_bytep> rows;
    // libpng reports errors by jumping back here, as do the png_error calls below and in
    // ReadFromBlock, so both structs are freed in this one place.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // PNG_Decode has already checked the 8 signature bytes; reading starts behind them, and
    // png_set_sig_bytes must agree with that position.
    PngSource src{data, size, 8};
    png_set_read_fn(png, &src, ReadFromBlock);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, type = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &type, nullptr, nullptr, nullptr);
    // Refuse images whose pixel count would not fit a texture anyway, or that their bytes cannot describe.
    if (!Image_SizePlausible(w, h, size, IMAGE_PNG_PIXELS_PER_BYTE)) png_error(png, "image size out of range");
    // Palette and grey images are expanded to RGB, tRNS data becomes an alpha channel and 16-bit
    // samples drop to 8; the filler then gives opaque alpha to what still has three channels.
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (depth == 16) png_set_strip_16(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER); // no effect where an alpha channel already exists
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The row pointers are spaced w * 4 bytes apart, so longer rows would run into their
    // neighbours, and past the buffer at the last one.
    if (png_get_rowbytes(png, info) != static_cast<size_t>(w) * 4) png_error(png, "unexpected row size");
    g_decoded.resize(static_cast<size_t>(w) * h);
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y)
        rows[y] = reinterpret_cast<png_bytep>(g_decoded.data() + static_cast<size_t>(y) * w);
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    *width = w;
    *height = h;
    return true;
}

} // namespace

uint32_t* PNG_Decode(const void* block, size_t size, int32_t* width, int32_t* height, bool allowDownscale)
{
    PNG_FreeDecoded();
    if (!block || size < 8 || png_sig_cmp(static_cast<png_const_bytep>(block), 0, 8) != 0) {
        DiagnosticConsole.Output("Not a PNG");
        return nullptr;
    }
    uint32_t uw = 0, uh = 0;
    if (!DecodeRgba(static_cast<const uint8_t*>(block), size, &uw, &uh)) {
        g_decoded.clear();
        DiagnosticConsole.Output("ReadPNG :: a PNG error occured");
        return nullptr;
    }
    int32_t w = static_cast<int32_t>(uw), h = static_cast<int32_t>(uh);
    // One halving per factor of two: at scale 4, 256 x 64 becomes 128 x 32, then 64 x 16. An 8 x 1
    // image stays as it is.
    if (allowDownscale)
        for (int32_t s = g_scale; s > 1 && w >= 2 && h >= 2; s >>= 1)
            Halve(g_decoded, w, h);
    *width = w;
    *height = h;
    return g_decoded.data();
}

void PNG_FreeDecoded()
{
    g_decoded.clear();
    // clear alone keeps the capacity; this asks for the memory to be given back too.
    g_decoded.shrink_to_fit();
}

void PNG_SetGlobalTextureScale(int32_t scale)
{
    // Zero and negative scales count as 1, which means no halving.
    g_scale = scale > 0 ? scale : 1;
}
int32_t PNG_GetGlobalTextureScale()
{
    return g_scale;
}

std::vector<uint8_t> PNG_Encode(const uint32_t* pixels, int32_t width, int32_t height)
{
    std::vector<uint8_t> out;
    if (!pixels || width <= 0 || height <= 0) return out;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    // One pass into a block of the largest size the image can take (its pages are touched only as far as the
    // encoder writes), instead of one pass to measure and a second to write.
    png_alloc_size_t bytes = PNG_IMAGE_PNG_SIZE_MAX(image);
    auto* block = static_cast<uint8_t*>(MM_ALLOC(bytes, false));
    if (block == nullptr) return out;
    // bytes goes in as the capacity of the block and comes back as the size written; row stride 0
    // means tightly packed rows. On failure out stays empty.
    if (png_image_write_to_memory(&image, block, &bytes, 0, pixels, 0, nullptr)) out.assign(block, block + bytes);
    MM_FREE(block);
    return out;
}
