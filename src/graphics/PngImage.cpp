#include "graphics/PngImage.h"

#include <png.h>

#include <cstring>

namespace {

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
    int32_t nw = w / 2, nh = h / 2;
    std::vector<uint32_t> out(static_cast<size_t>(nw) * nh);
    for (int32_t y = 0; y < nh; ++y)
        for (int32_t x = 0; x < nw; ++x) {
            const uint32_t a = px[(2 * y) * w + 2 * x], b = px[(2 * y) * w + 2 * x + 1];
            const uint32_t c = px[(2 * y + 1) * w + 2 * x], d = px[(2 * y + 1) * w + 2 * x + 1];
            uint32_t r = 0;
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
    if (std::memcmp(p, kSignature, 8) != 0 || std::memcmp(p + 12, "IHDR", 4) != 0) return false;
    uint32_t w = ReadBE32(p + 16), h = ReadBE32(p + 20);
    if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return false;
    *width = static_cast<int32_t>(w);
    *height = static_cast<int32_t>(h);
    return true;
}

uint32_t* PNG_Decode(const void* block, size_t size, int32_t* width, int32_t* height, bool allowDownscale)
{
    PNG_FreeDecoded();
    if (!block || size < 8) return nullptr;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, block, size)) return nullptr;
    image.format = PNG_FORMAT_RGBA;
    // Refuse images whose pixel count would not fit a texture anyway.
    if (image.width > 65536 || image.height > 65536) {
        png_image_free(&image);
        return nullptr;
    }
    g_decoded.resize(static_cast<size_t>(image.width) * image.height);
    if (!png_image_finish_read(&image, nullptr, g_decoded.data(), 0, nullptr)) {
        png_image_free(&image);
        g_decoded.clear();
        return nullptr;
    }
    int32_t w = static_cast<int32_t>(image.width), h = static_cast<int32_t>(image.height);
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
    g_decoded.shrink_to_fit();
}

void PNG_SetGlobalTextureScale(int32_t scale)
{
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
    png_alloc_size_t bytes = 0;
    if (!png_image_write_get_memory_size(image, bytes, 0, pixels, 0, nullptr)) return out;
    out.resize(bytes);
    if (!png_image_write_to_memory(&image, out.data(), &bytes, 0, pixels, 0, nullptr)) {
        out.clear();
        return out;
    }
    out.resize(bytes);
    return out;
}
