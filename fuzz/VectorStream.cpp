// The vector-sprite stream as a sprite record's vector block or a vector sprite file carries it: items (shapes
// with their meshes, fills and fringes; bitmaps), the timeline's frames and the collision masks, with the ramp and
// bitmap textures made on the recording device. A stream read must hold the frames it claims.
#include "FuzzSupport.h"
#include "graphics/VectorSprite.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz_Setup();
    Fuzz_StartGraphics();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VectorSpriteData parsed;
    const char* reason = nullptr;
    if (VectorData_Parse(data, size, &parsed, &reason) &&
        parsed.frames.size() != static_cast<size_t>(parsed.frameCount))
        __builtin_trap();
    return 0;
}
