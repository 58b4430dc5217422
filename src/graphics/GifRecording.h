// Recording animated GIFs from surfaces: a table of open GIFs, each collecting frames (a surface's pixels
// reduced to 256 colours, with the fixed 3-3-2 palette or one learned per frame) until it is encoded into
// a buffer and saved to a file or handed to the script as that buffer.
#pragma once

#include <cstdint>

// The 3-3-2 palette entry of a colour (red in the low byte).
int32_t Gif_PaletteEntry(uint32_t colour);

// The longest side a GIF may have: that of the largest surface the device makes, whose picture a frame is.
// A frame's raster is at most Gif_MaxSide x Gif_MaxSide bytes (256 MB).
constexpr int32_t Gif_MaxSide = 16384;

// A new GIF of width x height with the background palette entry; the GIF index, or -1 when the size is
// outside 1..Gif_MaxSide or the encoder cannot start.
int32_t Gif_Open(int32_t width, int32_t height, int32_t background);
enum class GifAddResult
{
    Added,
    BadGif,      // no open GIF of that index, or no such surface
    Unreadable,  // the surface's pixels could not be read: nothing appended
    TooSmall,    // learned palette asked for a frame of fewer than 503 pixels: nothing appended
};
// Appends the surface's pixels from (x, y) as a frame shown for `delay` hundredths of a second; learned
// false uses the fixed palette.
GifAddResult Gif_AddSurface(int32_t gif, int32_t surface, int32_t delay, int32_t x, int32_t y, bool learned);
// Encodes the GIF into its buffer and closes it (the slot becomes free); the buffer index, or -1 for an
// index with no open GIF or an encoder failure (the buffer is then deleted).
int32_t Gif_Finish(int32_t gif);
// Gif_Finish, then the buffer saved to the file and deleted; false when there was no open GIF.
bool Gif_SaveFile(int32_t gif, const char* name);
// Closes every open GIF with its buffer (shut-down and tests).
void Gif_FreeAll();
