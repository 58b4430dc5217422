// The achievement cache: achievement posts kept in insertion order until a platform service could send them,
// kept on disk in "<player>achievementcache.dat" in the save area. Each entry is stored as its kind (u32
// little-endian), its name with a terminating NUL and its value (u32 little-endian), back to back; there is no
// header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct AchievementCacheEntry
{
    int32_t kind;
    std::string name;
    int32_t value;
};

constexpr size_t ACHIEVEMENT_CACHE_LIMIT = 2048; // adds are taken while the cache holds at most this many

// Creates the lock and empties the cache (without touching the file).
void AchievementCache_Init();
// Appends an entry (unless the cache is over its limit) and rewrites the file.
void AchievementCache_Add(int32_t kind, const char* name, int32_t value);
// Removes the entry at a position and rewrites the file; nothing for a position outside the cache.
void AchievementCache_Remove(size_t position);
// Writes the file. An empty cache writes nothing, unless entries were removed since the file was last written:
// then the file is deleted, so that the removed entries do not come back at the next load.
void AchievementCache_Save();
// Loads the file into an empty cache; an entry cut short by the end of the file and everything after it are
// left out.
void AchievementCache_Load();
std::vector<AchievementCacheEntry> AchievementCache_Entries();
// The file's bytes for entries; and the entries of such bytes (complete entries only).
std::vector<uint8_t> AchievementCache_Encode(const std::vector<AchievementCacheEntry>& entries);
std::vector<AchievementCacheEntry> AchievementCache_Decode(const uint8_t* bytes, size_t length);
// The file name in the save area.
std::string AchievementCache_FileName();
