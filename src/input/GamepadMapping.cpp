/*
 * Turns controller mapping text into CGamepadMapping objects and back, and keeps a database of
 * them in which the entry nearest the head wins. Text from the built-in string, a file, the
 * environment or a script goes through GamepadMapping_Parse, and the result is handed to
 * AddMappingToDatabase, which takes ownership. Lookups walk g_database from the head and return
 * pointers into it, so entries must keep their address while pads use them. For that reason a
 * reload of the defaults moves matching entries instead of replacing them, recognising them by the
 * text GamepadMapping_ToString writes.
 */
#include "input/GamepadMapping.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "core/Console.h"
#include "io/LoadSave.h"

namespace {

// The position of a name is the element number that indexes bindings, and also the order in which
// a mapping is written. A missing name would leave a null pointer for strcasecmp, so the list must
// stay as long as MAPPING_ELEMENT_COUNT.
const char* const kElementNames[MAPPING_ELEMENT_COUNT] = {
    "a",     "b",     "x",         "y",          "leftshoulder", "rightshoulder", "lefttrigger", "righttrigger",
    "guide", "start", "leftstick", "rightstick", "dpup",         "dpdown",        "dpleft",      "dpright",
    "leftx", "lefty", "rightx",    "righty",     "back"};

// The database, newest entry first.
std::vector<CGamepadMapping*> g_database;

// A decimal number at the text's start: optional leading spaces and sign, then digits; no digits give 0.
int32_t ReadNumber(const char* text, const char** end)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    int64_t value = 0;
    while (*text >= '0' && *text <= '9') {
        // Digits stop being added once the value passes the 32-bit range, which keeps the 64-bit
        // sum from overflowing, but they are still skipped so that end lands after the number. For
        // "99999999999" the value stops at 9999999999 and is then cut to 2147483647.
        if (value < 0x80000000LL) value = value * 10 + (*text - '0');
        ++text;
    }
    if (end != nullptr) *end = text;
    if (value > 0x7FFFFFFFLL) value = 0x7FFFFFFFLL;
    return static_cast<int32_t>(negative ? -value : value);
}

// Case is ignored, so "LeftX" finds element 16. The -1 for an unknown name makes the parser pass
// over that item and go on with the next.
int32_t ElementOf(const std::string& key)
{
    for (int32_t i = 0; i < MAPPING_ELEMENT_COUNT; ++i)
        if (strcasecmp(kElementNames[i], key.c_str()) == 0) return i;
    return -1;
}

// An unrecognised platform name counts as Windows.
int32_t PlatformOf(const std::string& value)
{
    if (strcasecmp(value.c_str(), "windows") == 0) return MappingPlatform_Windows;
    if (strcasecmp(value.c_str(), "mac os x") == 0) return MappingPlatform_MacOSX;
    if (strcasecmp(value.c_str(), "linux") == 0) return MappingPlatform_Linux;
    if (strcasecmp(value.c_str(), "android") == 0) return MappingPlatform_Android;
    return MappingPlatform_Windows;
}

// Reads one binding, such as "b4" for button 4 or "h0.4" for hat 0 with mask 4. An unreadable
// value is logged and leaves the binding as it was, which is None unless the same element came
// earlier in the text.
void ParseBinding(GamepadBinding& binding, const std::string& value)
{
    const char* p = value.c_str();
    // A leading sign is stepped over and not stored, so "+a2" and "a2" give the same binding.
    if (*p == '+' || *p == '-') ++p;
    const char* rest = p + 1;
    switch (*p) {
    case 'a':
        binding.kind = BindingKind::Axis;
        binding.index = ReadNumber(rest, nullptr);
        break;
    case 'b':
        binding.kind = BindingKind::Button;
        binding.index = ReadNumber(rest, nullptr);
        break;
    case 'h': {
        const char* end = nullptr;
        binding.kind = BindingKind::Hat;
        binding.index = ReadNumber(rest, &end);
        // ReadNumber leaves end at the first character after the hat index. In "h0.4" that is the
        // dot, and the mask is read from behind it; without a dot the mask is 0.
        binding.hatMask = *end == '.' ? ReadNumber(end + 1, nullptr) : 0;
        break;
    }
    default:
        OutputConsole.Output("Unable to parse gamepad mapping value - %s", value.c_str());
        break;
    }
}

// Adjacent literals join into one string, so an entry runs on until its "\n". A line break inside
// an entry would cut it in two, and the second half would be parsed as a mapping of its own.
const char kBuiltinText[] =
    "# Windows - DINPUT\n"
    "6d0416c2000000000000504944564944,Generic DirectInput Controller,a:b1,b:b2,back:b8,dpdown:h0.4,dpleft:h0.8,"
    "dpright:h0.2,dpup:h0.1,leftshoulder:b4,leftstick:b10,lefttrigger:b6,leftx:a0,lefty:a1,rightshoulder:b5,"
    "rightstick:b11,righttrigger:b7,rightx:a2,righty:a3,start:b9,x:b0,y:b3,platform:Windows,\n"
    "7e050920000000000000504944564944,Nintendo Switch Pro Controller,dpup:h0.1,dpright:h0.2,dpdown:h0.4,"
    "dpleft:h0.8,leftx:a0,lefty:a1,rightx:a2,righty:a3,leftshoulder:b4,lefttrigger:b6,rightshoulder:b5,"
    "righttrigger:b7,a:b0,b:b1,x:b2,y:b3,guide:b12,start:b13,leftstick:b10,rightstick:b11,platform:Windows,\n";

} // namespace

const char* GamepadMapping_ElementName(int32_t element)
{
    return element >= 0 && element < MAPPING_ELEMENT_COUNT ? kElementNames[element] : "";
}

// Lookups use this value, so entries for other platforms stay in the database and in its text but
// are not found by GamepadMapping_Find.
int32_t GamepadMapping_CurrentPlatform()
{
    return MappingPlatform_Windows;
}

// For "G,N,a:b1," the commas at 1 and 3 give GUID "G" and name "N", and the items start at 4.
// "a:b1" binds element 0 to button 1, then the empty item at 9 ends the loop. Both commas are
// checked before anything is allocated, so a null return leaves nothing to free.
CGamepadMapping* GamepadMapping_Parse(const char* text)
{
    if (text == nullptr) return nullptr;
    std::string copy(text);
    size_t first = copy.find(',');
    if (first == std::string::npos) return nullptr;
    size_t second = copy.find(',', first + 1);
    if (second == std::string::npos) return nullptr;
    auto* mapping = new CGamepadMapping();
    mapping->guid = copy.substr(0, first);
    mapping->name = copy.substr(first + 1, second - first - 1);
    // Set ahead of the items, so a text without a platform item belongs to the current platform,
    // and one that has it overrides this wherever it stands.
    mapping->platform = GamepadMapping_CurrentPlatform();
    size_t at = second + 1;
    while (true) {
        size_t comma = copy.find(',', at);
        std::string item = copy.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        size_t colon = item.find(':');
        if (colon == std::string::npos) break; // an item without a colon (the empty last one too) ends the list
        std::string key = item.substr(0, colon);
        std::string value = item.substr(colon + 1);
        if (strcasecmp(key.c_str(), "platform") == 0) {
            mapping->platform = PlatformOf(value);
        } else if (!value.empty()) {
            int32_t element = ElementOf(key);
            if (element >= 0) ParseBinding(mapping->bindings[element], value);
        }
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return mapping;
}

// Writes a fixed form: platform first, then the bound elements in element order, each followed by
// a comma. Two texts that list the same bindings in a different order therefore come out equal,
// which the reload of the defaults relies on. The last comma is harmless to the parser, which
// stops at the empty item after it.
std::string GamepadMapping_ToString(const CGamepadMapping& mapping)
{
    std::string out = mapping.guid + "," + mapping.name + ",platform:";
    switch (mapping.platform) {
    case MappingPlatform_MacOSX:
        out += "Mac OS X";
        break;
    case MappingPlatform_Android:
        out += "android";
        break;
    case MappingPlatform_Linux:
        out += "linux";
        break;
    default:
        out += "Windows";
        break;
    }
    out += ",";
    for (int32_t i = 0; i < MAPPING_ELEMENT_COUNT; ++i) {
        const GamepadBinding& b = mapping.bindings[i];
        switch (b.kind) {
        case BindingKind::Axis:
            out += std::string(kElementNames[i]) + ":a" + std::to_string(b.index) + ",";
            break;
        case BindingKind::Button:
            out += std::string(kElementNames[i]) + ":b" + std::to_string(b.index) + ",";
            break;
        case BindingKind::Hat:
            out +=
                std::string(kElementNames[i]) + ":h" + std::to_string(b.index) + "." + std::to_string(b.hatMask) + ",";
            break;
        case BindingKind::None:
            break;
        }
    }
    return out;
}

namespace {

// The entries the database held before a reload of the defaults, by their written text.
using HeldMappings = std::unordered_multimap<std::string, CGamepadMapping*>;

// Puts a mapping at the head of the database. While the defaults reload, `heldBefore` holds the entries the database
// had before: a mapping one of them already holds moves that entry to the head instead of adding a second copy.
void AddMappingToDatabase(CGamepadMapping* mapping, HeldMappings* heldBefore)
{
    if (mapping == nullptr) return;
    if (heldBefore != nullptr) {
        // The search uses the written form, so GUID, name, platform and bindings must all agree;
        // the same GUID with other bindings counts as a new entry.
        auto held = heldBefore->find(GamepadMapping_ToString(*mapping));
        if (held != heldBefore->end()) {
            // The same object stays (a pad may point at it); it takes the place the new copy would have had.
            CGamepadMapping* kept = held->second;
            // Each held entry can be matched once. If the database had two equal entries, two
            // equal incoming mappings each claim one of them. The caller's mapping is deleted
            // next, so it must not touch that pointer after the call.
            heldBefore->erase(held);
            delete mapping;
            g_database.erase(std::find(g_database.begin(), g_database.end(), kept));
            mapping = kept;
        }
    }
    mapping->inDatabase = true;
    // Inserting at the front is what lets a newer mapping win, since lookups stop at the first
    // match.
    g_database.insert(g_database.begin(), mapping);
}

int32_t LoadMappingText(const char* bytes, size_t length, HeldMappings* heldBefore)
{
    if (bytes == nullptr) return 0;
    std::string copy(bytes, length);
    int32_t added = 0;
    size_t at = 0;
    while (at < copy.size()) {
        size_t end = copy.find_first_of("\r\n", at);
        std::string line = copy.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // A whole run of line-end characters is skipped at once, so "\r\n" and blank lines need no
        // special case. After the last line at becomes the size of the text, which ends the loop.
        at = end == std::string::npos ? copy.size() : copy.find_first_not_of("\r\n", end);
        if (at == std::string::npos) at = copy.size();
        if (line.empty() || line[0] == '#') continue;
        CGamepadMapping* mapping = GamepadMapping_Parse(line.c_str());
        if (mapping == nullptr) {
            OutputConsole.Output("Unable to parse mapping string - %s\n", line.c_str());
            continue;
        }
        AddMappingToDatabase(mapping, heldBefore);
        // Counts a mapping that merely moved an existing entry to the head as well as one that was
        // really added.
        ++added;
    }
    return added;
}

int32_t LoadMappingFile(const char* name, HeldMappings* heldBefore)
{
    if (name == nullptr) return 0;
    std::vector<uint8_t> bytes;
    bool read = false;
    // The save area has priority: the bundle is tried just when the save area does not have the
    // name, so a player's file hides a bundled one.
    if (LoadSave_ExistsInSaveArea(name))
        read = LoadSave_ReadSaveFile(name, bytes);
    else if (LoadSave_ExistsInBundle(name))
        read = LoadSave_ReadBundleFile(name, bytes);
    if (!read) return 0;
    return LoadMappingText(reinterpret_cast<const char*>(bytes.data()), bytes.size(), heldBefore);
}

} // namespace

// No held entries are passed, so adding an equal mapping twice leaves two copies, the newer one in
// front.
void GamepadMapping_Add(CGamepadMapping* mapping)
{
    AddMappingToDatabase(mapping, nullptr);
}

int32_t GamepadMapping_LoadText(const char* bytes, size_t length)
{
    return LoadMappingText(bytes, length, nullptr);
}

int32_t GamepadMapping_LoadFile(const char* name)
{
    return LoadMappingFile(name, nullptr);
}

std::string GamepadMapping_GuidText(const uint8_t guid[16])
{
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (int32_t i = 0; i < 16; ++i) {
        // High half first, so the byte 0x6d becomes "6d" and 0x05 becomes "05". Keeping the
        // leading zero gives the fixed 32 digits that GUIDs are compared by.
        text += kHex[guid[i] >> 4];
        text += kHex[guid[i] & 15];
    }
    return text;
}

CGamepadMapping* GamepadMapping_Find(const uint8_t guid[16])
{
    std::string digits = GamepadMapping_GuidText(guid);
    // Case is ignored because a mapping text may spell its GUID in capitals while the digits made
    // here are lower case. The mapping found stays owned by the database.
    for (CGamepadMapping* m : g_database)
        if (m->platform == GamepadMapping_CurrentPlatform() && strcasecmp(m->guid.c_str(), digits.c_str()) == 0)
            return m;
    return nullptr;
}

std::string GamepadMapping_DatabaseText()
{
    std::string out;
    for (const CGamepadMapping* m : g_database)
        out += GamepadMapping_ToString(*m) + "\n";
    return out;
}

int32_t GamepadMapping_DatabaseSize()
{
    return static_cast<int32_t>(g_database.size());
}

// Pointers handed out by GamepadMapping_Find are dead after this, so pads must no longer use them.
void GamepadMapping_FreeDatabase()
{
    for (CGamepadMapping* m : g_database)
        delete m;
    g_database.clear();
}

const char* GamepadMapping_BuiltinText()
{
    return kBuiltinText;
}

void GamepadMapping_LoadDefaults()
{
    // Each game's load loads the defaults: a second load (a second game in the process) leaves the same table as
    // one, with the defaults newest, instead of a second copy of each.
    HeldMappings heldBefore;
    // The snapshot is taken before anything is loaded. On a first load it is empty, and the null
    // pointer then makes AddMappingToDatabase skip writing out each mapping for a comparison.
    for (CGamepadMapping* m : g_database)
        heldBefore.emplace(GamepadMapping_ToString(*m), m);
    HeldMappings* held = heldBefore.empty() ? nullptr : &heldBefore;
    // The size less one leaves out the closing zero byte. Since each mapping goes to the head, the
    // later sources override the earlier: the file beats the built-in text, and the environment
    // variable beats both.
    LoadMappingText(kBuiltinText, sizeof kBuiltinText - 1, held);
    LoadMappingFile("gamecontrollerdb.txt", held);
    if (const char* env = std::getenv("SDL_GAMECONTROLLERCONFIG")) {
        CGamepadMapping* mapping = GamepadMapping_Parse(env);
        if (mapping != nullptr)
            AddMappingToDatabase(mapping, held);
        else
            OutputConsole.Output("Unable to parse mapping string - %s\n", env);
    }
}
