#include "runner/GeneralInfoChunks.h"

#include <cstring>

#include "core/CommandLine.h"
#include "core/Console.h"
#include "core/SupportText.h"
#include "datafile/ChunkReading.h"
#include "datafile/GeneralInfo.h"
#include "objectmodel/ScriptErrors.h"
#include "objectmodel/StandardObjects.h"
#include "room/RoomChunks.h"
#include "room/RoomTable.h"
#include "script/Constants.h"
#include "script/GlobalObject.h"

namespace {

// The record being read.
GeneralInfo& Gen8Info()
{
    return GeneralInfo_Mutable();
}

bool ReadString(const uint8_t* payload, uint32_t at, const char** out, const char* field)
{
    if (!GameData_ReadString(GameData_U32(payload + at), out)) {
        GameData_SetLoadError("GEN8: the %s points outside the file", field);
        return false;
    }
    return true;
}

bool CheckLength(uint32_t length)
{
    if (length < GEN8_MIN_LENGTH) {
        GameData_SetLoadError("GEN8: chunk of %u bytes is too short (at least %u)", length, GEN8_MIN_LENGTH);
        return false;
    }
    return true;
}

// The window size goes to the window and to the device's swap chain as it stands: a size no window can have is
// refused here, before anything is sized by it. A file older than version 8 gives no size and a side of 0 gives
// none either: the size stays as it is (0 after the header pass starts), and the start-up takes the first room's
// size instead (Gen8_TakeWindowFromFirstRoom).
bool ReadWindow(const uint8_t* payload)
{
    if (Gen8Info().bytecodeVersion < 8) return true;
    uint32_t width = GameData_U32(payload + 60);
    uint32_t height = GameData_U32(payload + 64);
    if (width > GEN8_MAX_WINDOW_SIDE || height > GEN8_MAX_WINDOW_SIDE) {
        GameData_SetLoadError("GEN8: window size %ux%u is outside 1x1 to %ux%u", width, height, GEN8_MAX_WINDOW_SIDE,
                              GEN8_MAX_WINDOW_SIDE);
        return false;
    }
    if (width != 0 && height != 0) {
        Gen8Info().windowWidth = width;
        Gen8Info().windowHeight = height;
    }
    Gen8Info().infoFlags = GameData_U32(payload + 68);
    if (g_CommandLine.inAWindow) Gen8Info().infoFlags &= ~INFO_FULLSCREEN;
    return true;
}

} // namespace

bool GEN8_ReadHeader(const uint8_t* payload, uint32_t length, const uint8_t*, int32_t compatibility)
{
    if (!CheckLength(length)) return false;
    Gen8Info().compatibility = compatibility;
    Gen8Info().debugDisabled = (payload[0] & 1) != 0;
    Gen8Info().quiet = payload[0] != 0;
    Gen8Info().bytecodeVersion = payload[1];
    const uint8_t b = Gen8Info().bytecodeVersion;
    const char* config = nullptr;
    if (!ReadString(payload, 4, &Gen8Info().gameFileName, "game file name")) return false;
    if (!ReadString(payload, 8, &config, "configuration name")) return false;
    Gen8Info().configName = config != nullptr ? config : "Default";
    if (!ReadString(payload, 40, &Gen8Info().projectName, "project name")) return false;
    Gen8Info().gameId = GameData_U32(payload + 20);
    std::memcpy(Gen8Info().gameIdExtra, payload + 24, 16);
    Gen8Info().majorToolVersion = GameData_U32(payload + 44);
    Gen8Info().windowWidth = 0;
    Gen8Info().windowHeight = 0;
    Gen8Info().infoFlags = 0;
    if (!ReadWindow(payload)) return false;
    Gen8Info().steam = g_CommandLine.steam || (b >= 8 && (Gen8Info().infoFlags & INFO_STEAM) != 0);
    Gen8Info().displayName = nullptr;
    if (b >= 10 && !ReadString(payload, 100, &Gen8Info().displayName, "display name")) return false;
    if (b >= 11) Gen8Info().kept104 = GameData_U64(payload + 104);
    Gen8Info().functionFlags = b >= 12 ? GameData_U64(payload + 112) : ~0ull;
    if (b >= 13) Gen8Info().steamAppId = GameData_U32(payload + 120);
    if (b >= 14) Gen8Info().kept124 = GameData_U32(payload + 124);
    Gen8Info().newLayouts = b >= 15;
    Gen8Info().newerTool = Gen8Info().majorToolVersion > 1;
    // The console, the text routines and the constant table of the next pass all follow the header's tool
    // version ('#' is a line break only in the older one's texts).
    Console_SetNewerDataFormat(Gen8Info().newerTool);
    Support_SetNewerDataFormat(Gen8Info().newerTool);
    Code_Constant_SetHeaderFlags(Gen8Info().newerTool, (Gen8Info().infoFlags & INFO_STEAM) != 0);
    JS_SetScriptErrorObjects((Gen8Info().infoFlags & INFO_SCRIPT_OBJECTS) != 0);
    return true;
}

bool GEN8_Load(const uint8_t* payload, uint32_t length, const uint8_t*)
{
    if (!CheckLength(length)) return false;
    Gen8Info().bytecodeVersion = payload[1];
    Gen8Info().lastInstanceId = GameData_U32(payload + 12);
    Gen8Info().lastTileId = GameData_U32(payload + 16);
    Gen8Info().gameId = GameData_U32(payload + 20);
    std::memcpy(Gen8Info().gameIdExtra, payload + 24, 16);
    if (!ReadWindow(payload)) return false;
    Gen8Info().kept72 = GameData_U32(payload + 72);
    std::memcpy(Gen8Info().kept76, payload + 76, 16);
    Gen8Info().kept92 = GameData_U64(payload + 92);
    Room_SetLastInstanceId(static_cast<int32_t>(Gen8Info().lastInstanceId));
    Room_SetLastTileId(static_cast<int32_t>(Gen8Info().lastTileId));
    // The room order sits where the version byte places it (the room table reads it).
    if (!Room_LoadOrder(payload, length)) return false;
    Gen8Info().roomOrder.resize(static_cast<size_t>(Room_OrderCount()));
    for (int32_t i = 0; i < Room_OrderCount(); ++i)
        Gen8Info().roomOrder[static_cast<size_t>(i)] = Room_OrderAt(i);
    // The standard objects are made at every game start; the script-objects flag only decides whether
    // TypeErrors become script exceptions.
    JS_InitGlobals();
    return true;
}

bool Gen8_TakeWindowFromFirstRoom(const uint8_t* gen8, uint32_t gen8Length, const uint8_t* rooms,
                                  uint32_t roomsLength)
{
    if (Gen8Info().windowWidth != 0 && Gen8Info().windowHeight != 0) return true;
    int32_t width = 0;
    int32_t height = 0;
    if (gen8 == nullptr || rooms == nullptr ||
        !Room_PeekFirstRoomSize(gen8, gen8Length, rooms, roomsLength, &width, &height)) {
        GameData_SetLoadError("GEN8: the file gives no window size and has no first room to take it from");
        return false;
    }
    if (width <= 0 || height <= 0 || static_cast<uint32_t>(width) > GEN8_MAX_WINDOW_SIDE ||
        static_cast<uint32_t>(height) > GEN8_MAX_WINDOW_SIDE) {
        GameData_SetLoadError("GEN8: the file gives no window size and its first room's size %dx%d is outside 1x1 "
                              "to %ux%u",
                              width, height, GEN8_MAX_WINDOW_SIDE, GEN8_MAX_WINDOW_SIDE);
        return false;
    }
    Gen8Info().windowWidth = static_cast<uint32_t>(width);
    Gen8Info().windowHeight = static_cast<uint32_t>(height);
    return true;
}
