// sprite_add of an image file in the save area: the decoders, the frame split, the background removal, the
// collision masks and the textures of every frame (on the recording device). The first byte picks the frame
// count (bits 0-3, plus one), background removal (bit 4), smoothing (bit 5) and precise masks (bit 6); the rest
// is the file. A sprite made must hold its frames; it is deleted again after each input, and an input leaves as many
// textures as it found.
#include "FuzzSupport.h"
#include "graphics/Sprite.h"
#include "graphics/SpriteTable.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz_SaveArea();
    Fuzz_StartGraphics();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const uint8_t pick = data[0];
    const std::string path = Fuzz_SaveArea() + "added.img";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size > 1) std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
    }
    const int32_t textures = Fuzz_LiveTextures();
    const int32_t frames = (pick & 15) + 1;
    const int32_t index = Sprite_Add("added.img", frames, (pick & 16) != 0, (pick & 32) != 0, 3, 2, (pick & 64) != 0);
    if (index >= 0) {
        CSprite* sprite = Sprite_Get(index);
        if (sprite == nullptr || sprite->FrameCount() < 1) __builtin_trap(); // a sprite made holds its frames
        Sprite_Delete(index);
    }
    std::remove(path.c_str());
    if (Fuzz_LiveTextures() != textures) __builtin_trap(); // the frames' textures go with the sprite
    return 0;
}
