// BMP files as the bitmap reader takes them from a stream, and the 32-bit image made from what it read.
#include "FuzzSupport.h"
#include "graphics/Bitmap32.h"
#include "graphics/TBitmap.h"
#include "library/Stream.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz_Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CStream stream;
    stream.InitExternal(data, static_cast<int64_t>(size));
    TBitmap bitmap;
    if (!bitmap.ReadStream(&stream, 0, 0)) return 0;
    // A bitmap that was read holds every row it claims.
    if (bitmap.Data() == nullptr ||
        static_cast<uint64_t>(bitmap.Data() - bitmap.Block()) + uint64_t(bitmap.Stride()) * bitmap.GetHeight() >
            bitmap.BlockSize())
        __builtin_trap();
    CBitmap32 pixels;
    if (Bitmap32_FromTBitmap(bitmap, size % 2 == 0, size % 3 == 0, size % 5 == 0, &pixels)) {
        TBitmap* back = pixels.ToTBitmap();
        delete back;
    }
    return 0;
}
