/*
 * Makes JPEG, GIF and Ogg Vorbis files wholly in memory from flat colours, striped rows or a sine.
 * The two GIF makers share one output path: giflib hands its output to a callback that appends it
 * to a byte vector. libjpeg instead fills a heap buffer, which is copied out and freed.
 */
#include "support/MediaFiles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <gif_lib.h>
#include <jpeglib.h>

#include "gameassets/OggEncoder.h"

namespace {

struct GifSink
{
    std::vector<uint8_t> bytes;
};
// Recovers the sink from the pointer given to EGifOpen. giflib takes a returned count other than n
// as a failed write.
int GifWrite(GifFileType* file, const GifByteType* data, int n)
{
    auto* sink = static_cast<GifSink*>(file->UserData);
    sink->bytes.insert(sink->bytes.end(), data, data + n);
    return n;
}

} // namespace

std::vector<uint8_t> MakeJpeg(int width, int height, int components, uint8_t value)
{
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0, libjpeg allocates the memory itself. jpeg_destroy_compress
    // does not release it, so it is freed separately.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(size_t(width) * components, value);
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    // The buffer pointer and size are final only after jpeg_finish_compress has flushed the last
    // bytes.
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    free(buffer);
    return out;
}

std::vector<uint8_t> MakeGif(bool transparentFive)
{
    GifSink sink;
    int error = 0;
    GifFileType* file = EGifOpen(&sink, GifWrite, &error);
    GifColorType colours[8];
    for (int i = 0; i < 8; ++i)
        colours[i] = GifColorType{static_cast<GifByteType>(i * 10), static_cast<GifByteType>(i * 20),
                                  static_cast<GifByteType>(i * 30)};
    ColorMapObject* map = GifMakeMapObject(8, colours);
    EGifPutScreenDesc(file, 4, 2, 8, 0, map);
    if (transparentFive) {
        // A graphics control extension applies to the image that follows it, so it must be written
        // before the image descriptor.
        GraphicsControlBlock gcb{};
        gcb.TransparentColor = 5;
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    }
    EGifPutImageDesc(file, 0, 0, 4, 2, false, nullptr);
    GifPixelType rows[2][4] = {{1, 5, 2, 5}, {5, 7, 0, 3}};
    EGifPutLine(file, rows[0], 4);
    EGifPutLine(file, rows[1], 4);
    // Closing writes the GIF trailer, so the sink is complete only afterwards. The screen
    // descriptor took its own copy of the map, which leaves this one to be freed here.
    EGifCloseFile(file, &error);
    GifFreeMapObject(map);
    return sink.bytes;
}

std::vector<uint8_t> MakeStripedGif(int screenWidth, int screenHeight, int width, int height, bool interlaced,
                                    int rows)
{
    GifSink sink;
    int error = 0;
    GifFileType* file = EGifOpen(&sink, GifWrite, &error);
    GifColorType colours[8];
    for (int i = 0; i < 8; ++i)
        colours[i] = GifColorType{static_cast<GifByteType>(i * 30), static_cast<GifByteType>(255 - i * 30), 7};
    ColorMapObject* map = GifMakeMapObject(8, colours);
    EGifPutScreenDesc(file, screenWidth, screenHeight, 8, 0, map);
    EGifPutImageDesc(file, 0, 0, width, height, interlaced, nullptr);
    static const int kStart[4] = {0, 4, 2, 1};
    static const int kStep[4] = {8, 8, 4, 2};
    std::vector<GifPixelType> line(static_cast<size_t>(width));
    int written = 0;
    // Plain files run only pass 3, with start 0 and step 1. Interlaced, a height of 8 gives the
    // order 0, 4, 2, 6, 1, 3, 5, 7.
    for (int pass = interlaced ? 0 : 3; pass < 4; ++pass)
        for (int y = interlaced ? kStart[pass] : 0; y < height; y += interlaced ? kStep[pass] : 1) {
            // The break leaves one pass only, but the count stays at or above the limit, so later
            // passes write nothing either.
            if (rows >= 0 && written++ >= rows) break;
            std::fill(line.begin(), line.end(), static_cast<GifPixelType>(y % 8));
            EGifPutLine(file, line.data(), width);
        }
    EGifCloseFile(file, &error);
    GifFreeMapObject(map);
    return sink.bytes;
}

std::vector<uint8_t> EncodeOgg(int32_t channels, int32_t rate, int32_t frames, float hz)
{
    std::vector<float> samples(static_cast<size_t>(frames) * static_cast<size_t>(channels));
    // Samples are interleaved by frame, and each channel gets the same value.
    for (int32_t i = 0; i < frames; ++i)
        for (int32_t c = 0; c < channels; ++c)
            samples[static_cast<size_t>(i) * channels + c] =
                0.5f * std::sin(2.0f * 3.14159265f * hz * static_cast<float>(i) / static_cast<float>(rate));
    return gameassets::EncodeOggVorbis(samples, channels, rate, 0.4f, 1234);
}
