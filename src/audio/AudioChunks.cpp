/*
 * Reads three chunk tables that share one shape: a 32-bit count, then that many 32-bit offsets
 * measured from the start of the file image. The sound table fills numbered slots, the group table
 * names the audio groups, and the audio list hands out pointers into the image, so the image must
 * outlive the sounds that use them. A bad entry ends the load with false, while slots filled
 * before it stay filled.
 */
#include "audio/AudioChunks.h"

#include <vector>

#include "audio/AudioSystem.h"
#include "core/Console.h"
#include "datafile/ChunkReading.h"

void Audio_SetSoundCount(int32_t count);
void Audio_SetSoundSlot(int32_t slot, CSound* sound, const char* name);
void Audio_AttachAudioData(int32_t group, const uint8_t* const* entries, uint32_t entryCount);
void AudioGroup_SetName(int32_t index, const char* name);

namespace {

constexpr uint32_t kSoundEntrySize = 36;

} // namespace

bool Audio_Load(const uint8_t* payload, uint32_t length, const uint8_t* image)
{
    DebugConsole->Output("Audio_Load()\n");
    uint32_t count = 0;
    if (!GameData_CheckCountedTable("SOND", length, payload, 4, &count)) return false;
    Audio_SetSoundCount(static_cast<int32_t>(count));
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = GameData_U32(payload + 4 + 4 * i);
        // A zero offset leaves slot i as it is, so the sounds after it keep their numbers.
        if (offset == 0) continue;
        if (!GameData_RangeValid(offset, kSoundEntrySize)) {
            GameData_SetLoadError("SOND: the entry of sound %u lies outside the file", i);
            return false;
        }
        const uint8_t* entry = image + offset;
        const char* name = nullptr;
        const char* fileName = nullptr;
        // Both texts are resolved before the sound is allocated, so a failure here leaves no
        // object behind.
        if (!GameData_ReadString(GameData_U32(entry), &name) ||
            !GameData_ReadString(GameData_U32(entry + 12), &fileName)) {
            GameData_SetLoadError("SOND: a text of sound %u lies outside the file", i);
            return false;
        }
        auto* sound = new CSound();
        Audio_ReadSoundEntry(sound, entry, image, GameData_ImageSize());
        Audio_SetSoundSlot(static_cast<int32_t>(i), sound, name);
    }
    return true;
}

bool AudioGroup_Load(const uint8_t* payload, uint32_t length, const uint8_t*)
{
    DebugConsole->Output("AudioGroup_Load()\n");
    uint32_t count = 0;
    if (!GameData_CheckCountedTable("AGRP", length, payload, 4, &count)) return false;
    // Init drops the groups that exist already, so an empty table leaves them alone.
    if (count > 0) AudioGroup::Init(static_cast<int32_t>(count));
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = GameData_U32(payload + 4 + 4 * i);
        const char* name = nullptr;
        if (offset != 0) {
            if (!GameData_RangeValid(offset, 4) || !GameData_ReadString(GameData_U32(GameData_Image() + offset), &name)) {
                GameData_SetLoadError("AGRP: the entry of audio group %u lies outside the file", i);
                return false;
            }
        }
        // A zero offset passes null on, and the group then reports "<undefined>" as its name.
        AudioGroup_SetName(static_cast<int32_t>(i), name);
    }
    return true;
}

bool Audio_AttachList(const uint8_t* list, uint32_t listLength, const uint8_t* base, uint32_t baseLength,
                      int32_t group)
{
    if (listLength < 4) return false;
    uint32_t count = GameData_U32(list);
    // Dividing avoids overflow: a length of 12 allows (12 - 4) / 4 = 2 offsets, whereas a count of
    // 0x40000000 times 4 would wrap to 0.
    if (count > (listLength - 4) / 4) return false;
    std::vector<const uint8_t*> entries(count, nullptr);
    for (uint32_t j = 0; j < count; ++j) {
        uint32_t offset = GameData_U32(list + 4 + 4 * j);
        if (offset == 0) continue;
        // Summed in 64 bits, since offset 0xFFFFFFFE plus 4 would wrap to 2 in 32 bits and pass.
        if (static_cast<uint64_t>(offset) + 4 > baseLength) return false;
        uint32_t bytes = GameData_U32(base + offset);
        if (static_cast<uint64_t>(offset) + 4 + bytes > baseLength) return false;
        // The pointer starts at the entry's length field, with the audio bytes 4 further on.
        entries[j] = base + offset;
    }
    Audio_AttachAudioData(group, entries.data(), count);
    return true;
}

bool Audio_WAVs(const uint8_t* payload, uint32_t length, const uint8_t* image)
{
    DebugConsole->Output("Audio_WAVs()\n");
    if (!Audio_AttachList(payload, length, image, GameData_ImageSize(), 0)) {
        GameData_SetLoadError("AUDO: the audio list or one of its entries lies outside the file");
        return false;
    }
    return true;
}
