// The options of the game data file (OPTN), the optional "options.ini" beside it, and the settings they feed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class IniFile;

// Option bits (bit numbers of the u64).
constexpr int OPTION_FULLSCREEN = 0;
constexpr int OPTION_AUDIO_GROUPS = 2;
constexpr int OPTION_SHOW_CURSOR = 4;
constexpr int OPTION_ALT_ENTER = 9;
constexpr int OPTION_FREEZE_INACTIVE = 15;
constexpr int OPTION_ERRORS_FATAL = 21;
constexpr int OPTION_BIT23 = 23;
constexpr int OPTION_SANDBOX_OFF = 28;

struct OptionConstant
{
    const char* name;
    const char* value;
};

struct GameOptions
{
    uint64_t bits = 0;
    int32_t scale = 100;
    uint32_t windowColour = 0xFFFFFF;
    int32_t setting36 = 0;
    int32_t setting40 = 0;
    const char* name = nullptr;
    int32_t value56 = 255;
    std::vector<OptionConstant> constants; // every pair except the two settings
    bool drawColourSet = false;
    int64_t drawColour = 0;   // "@@DrawColour"
    int32_t versionMajor = 0; // "VersionMajor"
    int32_t versionMinor = 0; // "VersionMinor"
    // options.ini
    int32_t vertexBufferMethod = 0;
    bool alternateSyncMethod = false;
    int32_t orientations[4] = {1, 1, 1, 1}; // landscape, landscape flipped, portrait, portrait flipped
};

const GameOptions& Options_Get();
GameOptions& Options_Mutable();
// "options.ini" as loaded beside the game file (empty when there was none); the data file's load fills it.
const IniFile& Options_Ini();
IniFile& Options_MutableIni();
bool Option_IsSet(int bit);

// Defaults: bits 4, 9, 10 to 14, 16 and 18 on; scale 100; window colour white; the rest as the table gives.
void Option_SetDefaults();
// The OPTN reader: false (with a load error) for a newer-layout chunk of a version other than 2 or a damaged one.
bool Option_Load(const uint8_t* payload, uint32_t length, const uint8_t* image);

// "options.ini": the "Windows" section, then the "DEFAULT" keys.
void Options_ReadIni(const IniFile& ini);
void Options_ApplyWindowsIni(const IniFile& ini);
