// Moving pixels from the GPU back to the CPU: a rectangle of a texture or of the frame target
// read into a memory block, one pixel of what has been drawn this frame, and the PNG file
// writer behind the save-as-PNG built-ins.
//
// A pixel block is width x height 32-bit pixels, bytes red, green, blue, alpha, rows top to
// bottom; it comes from MemoryManager_Alloc and the caller frees it with MemoryManager_Free.
#pragma once

#include <cstdint>

struct GRTexture;

// Flushes the batch and reads (x, y, w, h) of the texture into a zeroed w x h block; the part
// of the rectangle outside the texture stays zero. Null when the rectangle misses the texture
// or the device cannot read it.
uint32_t* GR_Texture_ReadPixels(GRTexture* texture, int32_t x, int32_t y, int32_t w, int32_t h);
// The same read on the frame target (what has been drawn this frame). The drawing size
// arguments are accepted for the callers' sake and not used.
uint32_t* GR_GrabScreenPixels(int32_t drawingWidth, int32_t drawingHeight, int32_t x, int32_t y, int32_t w, int32_t h);
// One pixel of the frame target as a colour word (red in the low byte, alpha in the high one);
// 0 when nothing could be read.
uint32_t Graphics_GetPixel(int32_t x, int32_t y);
// The client size of the main window (the frame target size when there is no window).
void GR_GetClientSize(int32_t* w, int32_t* h);
