#include "runner/GeneralInfo.h"

#include <cstring>

#include "core/Console.h"
#include "core/SupportText.h"
#include "objectmodel/ScriptErrors.h"
#include "objectmodel/StandardObjects.h"
#include "runner/CommandLine.h"
#include "runner/GameData.h"
#include "room/RoomChunks.h"
#include "room/RoomTable.h"
#include "script/Constants.h"

namespace {

GeneralInfo g_info;
std::string g_gameFilePath;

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
// refused here, before anything is sized by it.
bool ReadWindow(const uint8_t* payload)
{
    if (g_info.bytecodeVersion < 8) return true;
    uint32_t width = GameData_U32(payload + 60);
    uint32_t height = GameData_U32(payload + 64);
    if (width == 0 || height == 0 || width > GEN8_MAX_WINDOW_SIDE || height > GEN8_MAX_WINDOW_SIDE) {
        GameData_SetLoadError("GEN8: window size %ux%u is outside 1x1 to %ux%u", width, height,
                              GEN8_MAX_WINDOW_SIDE, GEN8_MAX_WINDOW_SIDE);
        return false;
    }
    g_info.windowWidth = width;
    g_info.windowHeight = height;
    g_info.infoFlags = GameData_U32(payload + 68);
    if (g_CommandLine.inAWindow) g_info.infoFlags &= ~INFO_FULLSCREEN;
    return true;
}

} // namespace

const GeneralInfo& GeneralInfo_Get()
{
    return g_info;
}

GeneralInfo& GeneralInfo_Mutable()
{
    return g_info;
}

void GeneralInfo_Reset()
{
    g_info = GeneralInfo{};
}

void GeneralInfo_SetGameFilePath(const std::string& path)
{
    g_gameFilePath = path;
}

const std::string& GeneralInfo_GameFilePath()
{
    return g_gameFilePath;
}

bool GEN8_ReadHeader(const uint8_t* payload, uint32_t length, const uint8_t*, int32_t compatibility)
{
    if (!CheckLength(length)) return false;
    g_info.compatibility = compatibility;
    g_info.debugDisabled = (payload[0] & 1) != 0;
    g_info.bytecodeVersion = payload[1];
    const uint8_t b = g_info.bytecodeVersion;
    const char* config = nullptr;
    if (!ReadString(payload, 4, &g_info.gameFileName, "game file name")) return false;
    if (!ReadString(payload, 8, &config, "configuration name")) return false;
    g_info.configName = config != nullptr ? config : "Default";
    if (!ReadString(payload, 40, &g_info.projectName, "project name")) return false;
    g_info.gameId = GameData_U32(payload + 20);
    std::memcpy(g_info.gameIdExtra, payload + 24, 16);
    g_info.majorToolVersion = GameData_U32(payload + 44);
    if (!ReadWindow(payload)) return false;
    g_info.steam = g_CommandLine.steam || (b >= 8 && (g_info.infoFlags & INFO_STEAM) != 0);
    g_info.displayName = nullptr;
    if (b >= 10 && !ReadString(payload, 100, &g_info.displayName, "display name")) return false;
    if (b >= 11) g_info.kept104 = GameData_U64(payload + 104);
    g_info.functionFlags = b >= 12 ? GameData_U64(payload + 112) : ~0ull;
    if (b >= 13) g_info.steamAppId = GameData_U32(payload + 120);
    if (b >= 14) g_info.kept124 = GameData_U32(payload + 124);
    g_info.newLayouts = b >= 15;
    g_info.newerTool = g_info.majorToolVersion > 1;
    // The console, the text routines and the constant table of the next pass all follow the header's tool
    // version ('#' is a line break only in the older one's texts).
    Console_SetNewerDataFormat(g_info.newerTool);
    Support_SetNewerDataFormat(g_info.newerTool);
    Code_Constant_SetHeaderFlags(g_info.newerTool, (g_info.infoFlags & INFO_STEAM) != 0);
    JS_SetScriptErrorObjects((g_info.infoFlags & INFO_SCRIPT_OBJECTS) != 0);
    return true;
}

bool GEN8_Load(const uint8_t* payload, uint32_t length, const uint8_t*)
{
    if (!CheckLength(length)) return false;
    g_info.bytecodeVersion = payload[1];
    g_info.lastInstanceId = GameData_U32(payload + 12);
    g_info.lastTileId = GameData_U32(payload + 16);
    g_info.gameId = GameData_U32(payload + 20);
    std::memcpy(g_info.gameIdExtra, payload + 24, 16);
    if (!ReadWindow(payload)) return false;
    g_info.kept72 = GameData_U32(payload + 72);
    std::memcpy(g_info.kept76, payload + 76, 16);
    g_info.kept92 = GameData_U64(payload + 92);
    Room_SetLastInstanceId(static_cast<int32_t>(g_info.lastInstanceId));
    Room_SetLastTileId(static_cast<int32_t>(g_info.lastTileId));
    // The room order sits where the version byte places it (the room table reads it).
    if (!Room_LoadOrder(payload, length)) return false;
    g_info.roomOrder.resize(static_cast<size_t>(Room_OrderCount()));
    for (int32_t i = 0; i < Room_OrderCount(); ++i)
        g_info.roomOrder[static_cast<size_t>(i)] = Room_OrderAt(i);
    // The standard objects are made at every game start; the script-objects flag only decides whether
    // TypeErrors become script exceptions.
    JS_InitGlobals();
    return true;
}
