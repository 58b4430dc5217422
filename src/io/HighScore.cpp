/*
 * Keeps a fixed table of scores in memory, highest value first when filled through HighScore_Add,
 * and copies it to and from a small binary file. HighScore_Add sets a shared changed flag, and
 * HighScore_Save returns at once while it is clear. HighScore_Load goes through HighScore_Parse
 * and HighScore_Save through HighScore_Serialize, so those two must agree on the layout. Places
 * are 1-based for callers and 0-based in the array. The splash functions at the end share none of
 * this state.
 */
#include "io/HighScore.h"

#include <cstring>
#include <string>

#include "io/LoadSave.h"
#include "platform/fs/FileSystem.h"

namespace {

struct Entry
{
    bool hasName = false;
    std::string name;
    int32_t value = 0;
};

const char kDefaultName[] = "<nobody>";
const char kFileName[] = "hiscore.dat";
constexpr uint32_t kMaxNameLength = 256;

Entry g_table[HIGHSCORE_PLACES];
bool g_changed = false;

void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t GetU32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

} // namespace

void HighScore_Clear()
{
    for (auto& e : g_table) {
        e.hasName = true;
        e.name = kDefaultName;
        e.value = 0;
    }
}

void HighScore_Add(const char* name, int32_t value)
{
    // Equal values keep their order: with 50, 40, 40, 30 a new 40 takes the fourth place. In a
    // table of zeros a value of 0 or less finds no place and changes nothing.
    int place = -1;
    for (int i = 0; i < HIGHSCORE_PLACES; ++i) {
        if (g_table[i].value < value) {
            place = i;
            break;
        }
    }
    if (place < 0) return;
    // Runs from the bottom up so that each entry is copied down before it is overwritten.
    for (int i = HIGHSCORE_PLACES - 1; i > place; --i)
        g_table[i] = g_table[i - 1];
    g_table[place].hasName = name != nullptr;
    g_table[place].name = name != nullptr ? name : "";
    g_table[place].value = value;
    g_changed = true;
}

const char* HighScore_GetName(int32_t place)
{
    if (place < 1 || place > HIGHSCORE_PLACES) return nullptr;
    const Entry& e = g_table[place - 1];
    return e.hasName ? e.name.c_str() : nullptr;
}

int32_t HighScore_GetValue(int32_t place)
{
    if (place < 1 || place > HIGHSCORE_PLACES) return 0;
    return g_table[place - 1].value;
}

bool HighScore_IsChanged()
{
    return g_changed;
}

std::vector<uint8_t> HighScore_Serialize()
{
    std::vector<uint8_t> out = {'H', 'I', 'S', 'C'};
    // Holds room for the total size, which is known and filled in only after the entries are
    // written.
    PutU32(out, 0);
    for (const auto& e : g_table) {
        uint32_t n = e.hasName ? static_cast<uint32_t>(e.name.size()) : 0;
        PutU32(out, n);
        out.insert(out.end(), e.name.begin(), e.name.begin() + n);
        // Pads the name to a multiple of four: 5 bytes get 3 more, 8 bytes get none. The stored
        // length leaves the padding out.
        out.insert(out.end(), (4 - n % 4) % 4, 0xF0);
        PutU32(out, static_cast<uint32_t>(e.value));
    }
    uint32_t size = static_cast<uint32_t>(out.size());
    for (int i = 0; i < 4; ++i)
        out[4 + i] = static_cast<uint8_t>(size >> (8 * i));
    return out;
}

bool HighScore_Parse(const uint8_t* bytes, size_t size)
{
    if (bytes == nullptr || size < 8 || std::memcmp(bytes, "HISC", 4) != 0) return false;
    uint32_t total = GetU32(bytes + 4);
    if (total > size || total < 8) return false;
    uint32_t at = 8;
    // A break leaves this place and the later ones as they were, and the result is still true. The
    // checks keep `at` from passing `total`, so the unsigned subtractions cannot wrap.
    for (auto& e : g_table) {
        if (total - at < 4) break;
        uint32_t n = GetU32(bytes + at);
        if (n > kMaxNameLength) break;
        uint32_t padded = n + (4 - n % 4) % 4;
        if (total - at - 4 < padded + 4) break; // the entry would run past the stored size
        // Length 0 stands for no name, so an entry added with an empty name also reads back as
        // null.
        e.hasName = n != 0;
        e.name.assign(reinterpret_cast<const char*>(bytes + at + 4), n);
        e.value = static_cast<int32_t>(GetU32(bytes + at + 4 + padded));
        at += 4 + padded + 4;
    }
    return true;
}

void HighScore_Load()
{
    std::vector<uint8_t> bytes;
    if (LoadSave_ReadSaveFile(kFileName, bytes)) HighScore_Parse(bytes.data(), bytes.size());
    g_changed = false;
}

void HighScore_Save()
{
    if (!g_changed) return;
    std::string path;
    LoadSave_TranslateSavePath(path, kFileName);
    // A refused path leaves the changed flag set, so a later call tries again.
    if (path.empty()) return;
    LoadSave_CreateParentDirectories(path);
    std::vector<uint8_t> bytes = HighScore_Serialize();
    // Written beside the old file and moved over it, so a failed write never leaves a damaged table.
    std::string temporary = path + ".tmp";
    if (platform::WriteWholeFile(temporary, bytes.data(), bytes.size())) {
        if (platform::RenamePath(temporary, path) != 0) platform::RemoveFile(temporary);
    } else {
        platform::RemoveFile(temporary);
    }
    g_changed = false;
}

bool Splash_ShowImage(const char*, bool, int32_t)
{
    return true;
}

bool Splash_ShowVideo(const char*, bool, bool)
{
    return true;
}

bool Splash_ShowText(const char*, int32_t)
{
    return true;
}
