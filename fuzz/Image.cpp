// Image files held in memory: PNG (any colour type and depth), JPEG and GIF as the image loaders decode them, and
// PNG texture blocks as the texture pages decode them (with halving allowed).
#include "FuzzSupport.h"
#include "render/ImageDecoding.h"
#include "render/PngImage.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz_Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DecodedImage image;
    if (Image_Decode(data, size, &image) &&
        image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height))
        __builtin_trap(); // a decoded image holds exactly its pixels
    int32_t width = 0, height = 0;
    if (PNG_GetSize(data, size, &width, &height)) {
        PNG_SetGlobalTextureScale(size % 2 == 0 ? 1 : 2);
        (void)PNG_Decode(data, size, &width, &height, true);
        PNG_FreeDecoded();
        PNG_SetGlobalTextureScale(1);
    }
    return 0;
}
