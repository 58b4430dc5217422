// The general information of the game data file (GEN8; older files GEN7 or GENL): versions, names, window size
// and flags, ids, the room order. Read by the header pass and again by the chunk walk (runner/GeneralInfoChunks.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Info flags (u32 at offset 68).
constexpr uint32_t INFO_FULLSCREEN = 0x1;
constexpr uint32_t INFO_KEEP_ASPECT = 0x10;
constexpr uint32_t INFO_SHOW_CURSOR = 0x20;
constexpr uint32_t INFO_SIZEABLE = 0x40;
constexpr uint32_t INFO_STEAM = 0x1000;
constexpr uint32_t INFO_ROAMING_SAVE = 0x2000;
constexpr uint32_t INFO_BORDERLESS = 0x4000;
constexpr uint32_t INFO_SCRIPT_OBJECTS = 0x8000;

// The smallest GEN8 payload: every field up to the room count.
constexpr uint32_t GEN8_MIN_LENGTH = 132;
// The largest window side a file may ask for: the largest texture side of the device, which sizes the swap chain.
constexpr uint32_t GEN8_MAX_WINDOW_SIDE = 16384;

struct GeneralInfo
{
    bool quiet = false; // the low byte of the first word is not 0: no debugger messages
    bool debugDisabled = false;  // bit 0 of byte 0; clear: a debug build (debug_mode true)
    uint8_t bytecodeVersion = 0; // B
    const char* gameFileName = nullptr;
    const char* configName = "Default";
    uint32_t lastInstanceId = 0;
    uint32_t lastTileId = 0;
    uint32_t gameId = 0;
    uint8_t gameIdExtra[16] = {};
    const char* projectName = nullptr;
    uint32_t majorToolVersion = 0;
    uint32_t windowWidth = 0;
    uint32_t windowHeight = 0;
    uint32_t infoFlags = 0;
    // kept72 ... kept124: words the file format carries that the runner keeps as read and never uses.
    uint32_t kept72 = 0;
    uint8_t kept76[16] = {};
    uint64_t kept92 = 0;
    const char* displayName = nullptr; // B >= 10
    uint64_t kept104 = 0;              // B >= 11
    uint64_t functionFlags = ~0ull;    // B >= 12, else all bits
    uint32_t steamAppId = 0;           // B >= 13
    uint32_t kept124 = 0;              // B >= 14
    std::vector<int32_t> roomOrder;
    int32_t compatibility = 0; // 800 for GEN8, 700 for GEN7 and GENL
    bool newerTool = false;    // major tool version above 1
    bool newLayouts = false;   // B >= 15: newer FUNC, VARI and CODE layouts
    bool steam = false;        // info flag or "-steam"
};

const GeneralInfo& GeneralInfo_Get();
GeneralInfo& GeneralInfo_Mutable();
// Back to the state before any file (per-pass reset).
void GeneralInfo_Reset();

// The path of the game data file of this pass (set by the loader; empty without one).
void GeneralInfo_SetGameFilePath(const std::string& path);
const std::string& GeneralInfo_GameFilePath();
