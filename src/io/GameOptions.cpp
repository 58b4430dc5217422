/*
 * Reads the game's option chunk into one shared GameOptions record and then lets ini settings
 * adjust it. Option_Load picks one of two binary layouts by the sign of the first word, and both
 * hand over to ReadConstants for the name and value pairs at the end. A layout that fails puts the
 * earlier record back and leaves a load error. Option_SetDefaults replaces the whole record, so it
 * has to run before loading, not after. Settings given on the command line win over the chunk and
 * the ini file where a matching flag is checked.
 */
#include "io/GameOptions.h"

#include <cstdlib>
#include <cstring>

#include "core/CommandLine.h"
#include "core/Timing.h"
#include "datafile/ChunkReading.h"
#include "datafile/GeneralInfo.h"
#include "io/IniFile.h"

namespace {

GameOptions g_options;
IniFile g_optionsIni; // "options.ini" beside the game file

// The 64-bit one matters: bits from 32 up cannot be formed by shifting a plain int. n must lie in
// 0 to 63.
constexpr uint64_t Bit(int n)
{
    return uint64_t{1} << n;
}

void SetBit(int n, bool on)
{
    if (on)
        g_options.bits |= Bit(n);
    else
        g_options.bits &= ~Bit(n);
}

// The constants: "@@SleepMargin" and "@@DrawColour" are settings; every other pair is kept for the constant
// table, and "VersionMajor" / "VersionMinor" also give the game's version numbers.
bool ReadConstants(const uint8_t* payload, uint32_t length, uint32_t at)
{
    // at is the offset of the count word: 60 in the newer layout, 128 or 132 in the older one.
    if (length < at + 4) {
        GameData_SetLoadError("OPTN: chunk of %u bytes ends before the constant count", length);
        return false;
    }
    uint32_t n = GameData_U32(payload + at);
    // Dividing the space left avoids the overflow that multiplying n by 8 could cause. With length
    // 100 and at 60, 36 bytes remain after the count, so at most 4 pairs fit.
    if (n > (length - at - 4) / 8) {
        GameData_SetLoadError("OPTN: %u constants do not fit in the chunk", n);
        return false;
    }
    // Every pair is read before any is applied, so a bad pointer in the last one leaves all
    // settings as they were.
    std::vector<OptionConstant> pairs(n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* e = payload + at + 4 + 8 * i;
        if (!GameData_ReadString(GameData_U32(e), &pairs[i].name) ||
            !GameData_ReadString(GameData_U32(e + 4), &pairs[i].value)) {
            GameData_SetLoadError("OPTN: constant %u points outside the file", i);
            return false;
        }
    }
    for (const auto& c : pairs) {
        if (c.name == nullptr) continue;
        if (std::strcmp(c.name, "@@SleepMargin") == 0) {
            // A sleep margin from the command line takes precedence; a missing value is read as 0.
            if (!g_CommandLine.sleepMarginGiven) Timing_SetSleepMargin(std::atoi(c.value != nullptr ? c.value : ""));
        } else if (std::strcmp(c.name, "@@DrawColour") == 0) {
            g_options.drawColourSet = true;
            // Base 0 lets the text choose its notation: "0x10" gives 16 and "16" gives 16 as well.
            g_options.drawColour = std::strtoll(c.value != nullptr ? c.value : "0", nullptr, 0);
        }
    }
    g_options.constants.clear();
    for (const auto& c : pairs) {
        if (c.name == nullptr) continue;
        if (std::strcmp(c.name, "@@SleepMargin") == 0 || std::strcmp(c.name, "@@DrawColour") == 0) continue;
        g_options.constants.push_back(c);
        // The version pairs have already been stored as constants on the line above, so scripts'
        // constant table and the record both get them.
        if (std::strcmp(c.name, "VersionMajor") == 0) g_options.versionMajor = std::atoi(c.value ? c.value : "");
        if (std::strcmp(c.name, "VersionMinor") == 0) g_options.versionMinor = std::atoi(c.value ? c.value : "");
    }
    return true;
}

bool ReadNewLayout(const uint8_t* p, uint32_t length)
{
    // 64 bytes are the 60 fixed ones plus the constant count, so the fixed offsets read below stay
    // inside the chunk.
    if (length < 64) {
        GameData_SetLoadError("OPTN: chunk of %u bytes is too short", length);
        return false;
    }
    int32_t version = static_cast<int32_t>(GameData_U32(p + 4));
    if (version != 2) {
        GameData_SetLoadError("OPTN: layout version %d is not supported (2 expected)", version);
        return false;
    }
    // The name is resolved before the record is touched, so this failure needs no restoring.
    const char* name = nullptr;
    if (!GameData_ReadString(GameData_U32(p + 52), &name)) {
        GameData_SetLoadError("OPTN: the name points outside the file");
        return false;
    }
    GameOptions saved = g_options;
    g_options.bits = GameData_U64(p + 8);
    g_options.scale = static_cast<int32_t>(GameData_U32(p + 16));
    g_options.windowColour = GameData_U32(p + 20);
    g_options.setting36 = static_cast<int32_t>(GameData_U32(p + 36));
    g_options.setting40 = static_cast<int32_t>(GameData_U32(p + 40));
    g_options.name = name;
    g_options.value56 = GameData_U32(p + 56) != 0 ? 1 : 0;
    // For bytecode below 5 this bit is cleared whatever the chunk's flag word holds.
    if (GeneralInfo_Get().bytecodeVersion < 5) SetBit(OPTION_BIT23, false);
    if (!ReadConstants(p, length, 60)) {
        // Restoring the record is enough, because ReadConstants can fail only before it applies
        // anything.
        g_options = saved;
        return false;
    }
    return true;
}

// One i32 per option (32 words, 33 from bytecode version 5), then the constants.
bool ReadOldLayout(const uint8_t* p, uint32_t length)
{
    const bool withBit23 = GeneralInfo_Get().bytecodeVersion >= 5;
    const uint32_t words = withBit23 ? 33 : 32;
    // The minimum is 33 * 4 + 4 = 136 bytes with the extra word and 132 without it, the last 4
    // being the constant count.
    if (length < words * 4 + 4) {
        GameData_SetLoadError("OPTN: chunk of %u bytes is too short for the older layout", length);
        return false;
    }
    GameOptions saved = g_options;
    uint32_t w = 0;
    // Each call consumes one word, so the calls below must keep their order. A bare next() skips a
    // word that is not stored; removing one would shift every later field.
    auto next = [&]() { return static_cast<int32_t>(GameData_U32(p + 4 * w++)); };
    // Bits 7 and 19 have no word in this layout and so remain 0.
    g_options.bits = 0;
    SetBit(0, next() != 0);
    SetBit(1, next() != 0);
    SetBit(2, next() != 0);
    SetBit(3, next() != 0);
    SetBit(4, next() != 0);
    g_options.scale = next();
    SetBit(5, next() != 0);
    SetBit(6, next() != 0);
    g_options.windowColour = static_cast<uint32_t>(next());
    next();
    next();
    next();
    SetBit(8, next() != 0);
    g_options.setting36 = next();
    SetBit(9, next() != 0);
    for (int b = 10; b <= 14; ++b)
        SetBit(b, next() != 0);
    g_options.setting40 = next();
    SetBit(15, next() != 0);
    SetBit(16, next() != 0);
    next();
    const char* name = nullptr;
    if (!GameData_ReadString(static_cast<uint32_t>(next()), &name)) {
        g_options = saved;
        GameData_SetLoadError("OPTN: the name points outside the file");
        return false;
    }
    g_options.name = name;
    SetBit(17, next() != 0);
    g_options.value56 = next() != 0 ? 1 : 0;
    SetBit(18, next() != 0);
    next();
    SetBit(20, next() != 0);
    SetBit(21, next() != 0);
    SetBit(22, next() != 0);
    if (withBit23) SetBit(23, next() != 0);
    // w now equals the number of words read, 32 or 33, which puts the constant count at byte 128
    // or 132.
    if (!ReadConstants(p, length, 4 * w)) {
        g_options = saved;
        return false;
    }
    return true;
}

} // namespace

const GameOptions& Options_Get()
{
    return g_options;
}

const IniFile& Options_Ini()
{
    return g_optionsIni;
}

IniFile& Options_MutableIni()
{
    return g_optionsIni;
}

// Gives out the same record that Options_Get exposes, so a change made here is seen by every
// reader at once.
GameOptions& Options_Mutable()
{
    return g_options;
}

bool Option_IsSet(int bit)
{
    return (g_options.bits & Bit(bit)) != 0;
}

void Option_SetDefaults()
{
    // Everything is reset first, including the stored constants and name; then the listed bits are
    // switched on.
    g_options = GameOptions{};
    for (int b : {4, 9, 10, 11, 12, 13, 14, 16, 18})
        SetBit(b, true);
}

bool Option_Load(const uint8_t* payload, uint32_t length, const uint8_t*)
{
    if (length < 4) {
        GameData_SetLoadError("OPTN: chunk of %u bytes is too short", length);
        return false;
    }
    // A first word with its top bit set reads as negative and marks the newer layout; zero or a
    // positive value is already the first option of the older one.
    bool ok = static_cast<int32_t>(GameData_U32(payload)) < 0 ? ReadNewLayout(payload, length)
                                                              : ReadOldLayout(payload, length);
    // Done after loading, since the chunk would otherwise set the bit again.
    if (ok && g_CommandLine.inAWindow) SetBit(OPTION_FULLSCREEN, false);
    return ok;
}

void Options_ApplyWindowsIni(const IniFile& ini)
{
    // An absent key leaves the current value alone, and the command line outranks the ini file for
    // all three settings here.
    if (!g_CommandLine.vertexBufferMethodGiven && ini.Find("Windows", "VertexBufferMethod") != nullptr)
        g_options.vertexBufferMethod = ini.ReadInt("Windows", "VertexBufferMethod", 0);
    if (!g_CommandLine.manualVSync && ini.Find("Windows", "AlternateSyncMethod") != nullptr)
        g_options.alternateSyncMethod = ini.ReadInt("Windows", "AlternateSyncMethod", 0) != 0;
    if (!g_CommandLine.sleepMarginGiven && ini.Find("Windows", "SleepMargin") != nullptr) {
        int32_t margin = ini.ReadInt("Windows", "SleepMargin", 0);
        // A negative margin is raised to 0 before it is passed on.
        Timing_SetSleepMargin(margin < 0 ? 0 : margin);
    }
}

void Options_ReadIni(const IniFile& ini)
{
    Options_ApplyWindowsIni(ini);
    static const char* const kOrientations[] = {"OrientLandscape", "OrientLandscapeFlipped", "OrientPortrait",
                                                "OrientPortraitFlipped"};
    // The position in the list is the index into orientations. "True" and "False" are matched
    // exactly, and other text is read as a number; a missing key keeps the earlier value.
    for (int i = 0; i < 4; ++i) {
        const IniFile::Key* k = ini.Find("DEFAULT", kOrientations[i]);
        if (k == nullptr) continue;
        if (k->value == "True")
            g_options.orientations[i] = 1;
        else if (k->value == "False")
            g_options.orientations[i] = 0;
        else
            g_options.orientations[i] = std::atoi(k->value.c_str());
    }
    // Debug can only switch things on: a 0 or a missing key leaves the flags from the command
    // line, and the or keeps other overlay bits.
    if (ini.Find("DEFAULT", "Debug") != nullptr && ini.ReadInt("DEFAULT", "Debug", 0) != 0) {
        g_CommandLine.overlayFlags |= 2;
        g_CommandLine.physicsAssertHandler = true;
        g_CommandLine.debugSwitch = true;
    }
    // Trace works both ways: when the key is present, 0 turns tracing off even if it was on
    // before.
    if (ini.Find("DEFAULT", "Trace") != nullptr) g_CommandLine.scriptTrace = ini.ReadInt("DEFAULT", "Trace", 0) != 0;
}
