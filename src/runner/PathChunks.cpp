/*
 * Builds the path table from the PATH chunk: a count, then one file offset per slot, each checked
 * against the file before it is followed. A bad entry stops the load, and the slots filled before
 * it are not cleared here.
 */
#include "runner/PathChunks.h"

#include "datafile/ChunkReading.h"
#include "graphics/Path.h"

namespace {

constexpr uint32_t kEntryHeader = 20; // name, kind, closed, precision, point count
constexpr uint32_t kPointSize = 12;   // x, y, speed

} // namespace

bool Path_Load(const uint8_t* payload, uint32_t length, const uint8_t* image)
{
    uint32_t count = 0;
    if (!GameData_CheckCountedTable("PATH", length, payload, 4, &count)) return false;
    Path_SetSlotCount(static_cast<int32_t>(count));
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = GameData_U32(payload + 4 + 4 * i);
        // The slot stays empty but keeps its number, so later paths keep their indices.
        if (offset == 0) continue;
        if (!GameData_RangeValid(offset, kEntryHeader)) {
            GameData_SetLoadError("PATH: the entry of path %u lies outside the file", i);
            return false;
        }
        const uint8_t* entry = image + offset;
        uint32_t points = GameData_U32(entry + 16);
        // The division caps the count at 178956970, whose 12-byte points still fit a signed 32-bit
        // size.
        if (points > 0x7FFFFFFFu / kPointSize ||
            !GameData_RangeValid(offset + kEntryHeader, static_cast<uint64_t>(points) * kPointSize)) {
            GameData_SetLoadError("PATH: path %u claims %u control points, more than its entry holds", i, points);
            return false;
        }
        const char* name = nullptr;
        if (!GameData_ReadString(GameData_U32(entry), &name)) {
            GameData_SetLoadError("PATH: the name of path %u lies outside the file", i);
            return false;
        }
        auto* path = new CPath();
        // Load is given no length, so the checks above must come first.
        path->Load(entry);
        Path_SetSlot(static_cast<int32_t>(i), path, name);
    }
    return true;
}
