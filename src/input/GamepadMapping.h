// Controller mappings: how a DirectInput-shaped controller's raw buttons, axes and points of view correspond to
// the standard gamepad layout, in the game-controller mapping text format ("GUID,name,element:binding,...").
// The parser and writer, and the mapping database, which starts from a built-in text and grows from
// "gamecontrollerdb.txt", the SDL_GAMECONTROLLERCONFIG environment variable and scripts; newer entries win.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int32_t MAPPING_ELEMENT_COUNT = 21;

enum MappingPlatform : int32_t
{
    MappingPlatform_Windows = 0,
    MappingPlatform_MacOSX = 1,
    MappingPlatform_Android = 4,
    MappingPlatform_Linux = 6,
};

enum class BindingKind : int32_t
{
    None = 0,
    Axis = 1,
    Button = 2,
    Hat = 3,
};

struct GamepadBinding
{
    BindingKind kind = BindingKind::None;
    int32_t index = -1;
    int32_t hatMask = -1;
};

struct CGamepadMapping
{
    std::string guid;
    std::string name;
    int32_t platform = MappingPlatform_Windows;
    bool inDatabase = false;
    GamepadBinding bindings[MAPPING_ELEMENT_COUNT];
};

// The element names in element order: a, b, x, y, leftshoulder, rightshoulder, lefttrigger, righttrigger, guide,
// start, leftstick, rightstick, dpup, dpdown, dpleft, dpright, leftx, lefty, rightx, righty, back.
const char* GamepadMapping_ElementName(int32_t element);
// The platform the runner answers lookups for.
int32_t GamepadMapping_CurrentPlatform();

// A new mapping (the caller owns it), or null when the text has no GUID and name.
CGamepadMapping* GamepadMapping_Parse(const char* text);
std::string GamepadMapping_ToString(const CGamepadMapping& mapping);

// Parses a text line by line into the database (lines starting with "#" are skipped); the number added.
int32_t GamepadMapping_LoadText(const char* bytes, size_t length);
// The file from the save area, else the bundle; 0 when neither has it.
int32_t GamepadMapping_LoadFile(const char* name);
// Puts a mapping at the head of the database, which owns it from then on.
void GamepadMapping_Add(CGamepadMapping* mapping);
// The entry for the 16 product-GUID bytes on the current platform, or null.
CGamepadMapping* GamepadMapping_Find(const uint8_t guid[16]);
// 32 lower-case hex digits, the bytes in memory order.
std::string GamepadMapping_GuidText(const uint8_t guid[16]);
// Every entry, newest first, each written out and followed by "\n".
std::string GamepadMapping_DatabaseText();
int32_t GamepadMapping_DatabaseSize();
// Empties the database (the program's end and tests).
void GamepadMapping_FreeDatabase();

// The built-in mapping text.
const char* GamepadMapping_BuiltinText();
// The built-in text, "gamecontrollerdb.txt" and the environment variable, in that order.
void GamepadMapping_LoadDefaults();
