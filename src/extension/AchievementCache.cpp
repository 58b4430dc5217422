/*
 * Holds achievement posts in a list in memory and rewrites the save file after a successful add or
 * remove. The public calls change the list under one mutex, let go of it, and then call
 * AchievementCache_Save, which takes the mutex again for the whole write. Loading decodes the file
 * and feeds it through the same Append as an add; it does nothing once the list holds an entry, so
 * it belongs after Init and before the first Add.
 */
#include "extension/AchievementCache.h"

#include <cstring>
#include <list>

#include "core/Mutex.h"
#include "extension/OsBackEnd.h"
#include "io/LoadSave.h"

namespace {

Mutex& CacheMutex()
{
    static Mutex mutex("comsachievementcache");
    return mutex;
}

std::list<AchievementCacheEntry> g_entries;
bool g_dirty = false;
// Tells an emptied cache from one that was never filled: only the first may delete the file on
// saving.
bool g_removedSinceWrite = false;

void PutWord(std::vector<uint8_t>& out, int32_t value)
{
    auto v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The top byte is widened to unsigned before its shift, so a set high bit does not overflow an
// int; FF FF FF FF reads as -1.
int32_t GetWord(const uint8_t* p)
{
    return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

} // namespace

std::string AchievementCache_FileName()
{
    return std::string(ACHIEVEMENT_PLAYER_NAME) + "achievementcache.dat";
}

void AchievementCache_Init()
{
    MutexLock lock(CacheMutex());
    g_entries.clear();
    g_dirty = false;
    g_removedSinceWrite = false;
}

// Kind 1, name "ab", value 5 takes 4 + 2 + 1 + 4 = 11 bytes. A name must hold no NUL of its own,
// which Append ensures by taking a C string.
std::vector<uint8_t> AchievementCache_Encode(const std::vector<AchievementCacheEntry>& entries)
{
    std::vector<uint8_t> out;
    for (const AchievementCacheEntry& e : entries) {
        PutWord(out, e.kind);
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.push_back(0);
        PutWord(out, e.value);
    }
    return out;
}

std::vector<AchievementCacheEntry> AchievementCache_Decode(const uint8_t* bytes, size_t length)
{
    std::vector<AchievementCacheEntry> entries;
    size_t at = 0;
    while (at < length) {
        if (length - at < 4) break;
        int32_t kind = GetWord(bytes + at);
        at += 4;
        const void* nul = std::memchr(bytes + at, 0, length - at);
        // Without a NUL in the remaining bytes the name was cut short; the entries decoded so far
        // are still returned.
        if (nul == nullptr) break;
        size_t nameLength = static_cast<const uint8_t*>(nul) - (bytes + at);
        std::string name(reinterpret_cast<const char*>(bytes + at), nameLength);
        at += nameLength + 1;
        if (length - at < 4) break;
        int32_t value = GetWord(bytes + at);
        at += 4;
        entries.push_back({kind, std::move(name), value});
    }
    return entries;
}

std::vector<AchievementCacheEntry> AchievementCache_Entries()
{
    MutexLock lock(CacheMutex());
    return std::vector<AchievementCacheEntry>(g_entries.begin(), g_entries.end());
}

void AchievementCache_Save()
{
    MutexLock lock(CacheMutex());
    std::string file = AchievementCache_FileName();
    if (!g_entries.empty()) {
        std::vector<uint8_t> bytes =
            AchievementCache_Encode(std::vector<AchievementCacheEntry>(g_entries.begin(), g_entries.end()));
        LoadSave_WriteSaveFile(file.c_str(), bytes.data(), bytes.size());
        g_removedSinceWrite = false;
    } else if (g_removedSinceWrite) {
        LoadSave_DeleteSaveFile(file.c_str());
        g_removedSinceWrite = false;
    }
    g_dirty = false;
}

namespace {

bool Append(int32_t kind, const char* name, int32_t value)
{
    MutexLock lock(CacheMutex());
    // The test comes before the push, so with a limit of 2048 the list can reach 2049 entries.
    if (g_entries.size() > ACHIEVEMENT_CACHE_LIMIT) return false;
    g_entries.push_back({kind, name != nullptr ? name : "", value});
    g_dirty = true;
    return true;
}

} // namespace

void AchievementCache_Add(int32_t kind, const char* name, int32_t value)
{
    if (Append(kind, name, value)) AchievementCache_Save();
}

void AchievementCache_Remove(size_t position)
{
    {
        // The inner scope releases the lock before AchievementCache_Save takes it.
        MutexLock lock(CacheMutex());
        if (position >= g_entries.size()) return;
        auto it = g_entries.begin();
        std::advance(it, position);
        g_entries.erase(it);
        g_dirty = true;
        g_removedSinceWrite = true;
    }
    AchievementCache_Save();
}

void AchievementCache_Load()
{
    {
        MutexLock lock(CacheMutex());
        if (!g_entries.empty()) return;
    }
    std::vector<uint8_t> bytes;
    if (!LoadSave_ReadSaveFile(AchievementCache_FileName().c_str(), bytes)) return;
    // The entries are added as AchievementCache_Add adds them; the file is written back once at the end rather
    // than after every entry.
    bool added = false;
    // Append stands left of the || so that it runs for every entry; the other way round, the first
    // success would skip the rest.
    for (const AchievementCacheEntry& e : AchievementCache_Decode(bytes.data(), bytes.size()))
        added = Append(e.kind, e.name.c_str(), e.value) || added;
    if (added) AchievementCache_Save();
}
