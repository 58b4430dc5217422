// sprite_add of a skeleton file in the save area: the atlas text (its page "p.png" is a small image written once),
// the skeleton JSON reader, and the skeleton made from what they read, posed at a few frames, bounded, searched
// and drawn on the recording device. The input is the atlas text, a NUL byte, then the JSON text (without a NUL,
// all of it is the JSON and the atlas is empty). A sprite made must be a skeleton sprite whose data are there; it
// is deleted again after each input, and an input leaves as many textures as it found.
#include "FuzzSupport.h"
#include "graphics/SkeletonSprite.h"
#include "graphics/Sprite.h"
#include "graphics/SpriteTable.h"
#include "library/DsBuiltins.h"
#include "render/PngImage.h"

#include <cstring>
#include <vector>

namespace {

int32_t g_slotList = -1; // the slot search's list, made once and cleared by every search

void WriteSaveFile(const char* name, const void* bytes, size_t size)
{
    const std::string path = Fuzz_SaveArea() + name;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size > 0) std::fwrite(bytes, 1, size, f);
        std::fclose(f);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz_SaveArea();
    Fuzz_StartGraphics();
    const std::vector<uint32_t> pixels(8 * 8, 0xFF00FF00u);
    const std::vector<uint8_t> page = PNG_Encode(pixels.data(), 8, 8);
    WriteSaveFile("p.png", page.data(), page.size());
    g_slotList = DsList_New();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t atlasSize = nul != nullptr ? size_t(nul - data) : 0;
    const uint8_t* json = nul != nullptr ? nul + 1 : data;
    const int32_t textures = Fuzz_LiveTextures();
    WriteSaveFile("fuzz.atlas", data, atlasSize);
    WriteSaveFile("fuzz.json", json, size - size_t(json - data));
    const int32_t index = Sprite_Add("fuzz.json", 1, false, false, 0, 0, false);
    if (index >= 0) {
        CSprite* sprite = Sprite_Get(index);
        // Only a skeleton can come of a JSON text: the image decoders refuse it.
        if (sprite == nullptr || sprite->m_kind != SPRITE_SKELETON || sprite->m_skeleton == nullptr ||
            !sprite->m_skeleton->IsValid())
            __builtin_trap();
        platform::skeleton::SetYDown(true);
        CSkeletonInstance skeleton(*sprite->m_skeleton);
        float minmax[4];
        for (float frame : {0.0f, 7.5f, -3.0f, 1000.0f}) {
            skeleton.Pose(frame, 16, 16, 1.5f, -1, 30, nullptr, sprite);
            skeleton.GetMinMax(minmax);
            skeleton.CollideRectangle(frame, 16, 16, 1.5f, -1, 30, 0, 0, 32, 32);
        }
        sprite->m_skeleton->FindSlotsAt(sprite, nullptr, nullptr, nullptr, 3, 16, 16, 1, 1, 0, 16, 16, g_slotList);
        sprite->m_skeleton->Draw(sprite, nullptr, nullptr, 2, 16, 16, 1, 1, 45, 0xFFFFFF, 1, nullptr);
        Sprite_Delete(index);
    }
    if (Fuzz_LiveTextures() != textures) __builtin_trap(); // the atlas pages made go with the sprite or the failure
    return 0;
}
