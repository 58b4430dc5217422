// Extracting every entry of a zip archive into a folder of the save area (libzip).
#pragma once

#include <cstdint>
#include <string>

// What one archive may unpack, read once from the environment (the names in brackets); tests change them
// directly. An archive past a limit is refused whole: nothing of it is written and extraction gives 0.
struct ZipLimits
{
    uint64_t maxTotalBytes = uint64_t(512) << 20; // all entries together [TAVRINE_ZIP_MAX_TOTAL_MB, 512 MB]
    uint32_t maxRatio = 100;                      // an entry past 1 MB: unpacked / packed [TAVRINE_ZIP_MAX_RATIO]
    long long maxEntries = 65536;                 // [TAVRINE_ZIP_MAX_ENTRIES]
};
ZipLimits& Zip_Limits();

// Writes each entry with content to destination + "/" + its name (folders made); entries whose names would
// leave the destination (absolute names, ".." parts) are refused. The entries are streamed (never held whole) into
// a staging folder and moved into place once the archive has passed the limits. The number of entries in the
// archive, every entry counted, or 0 when it cannot be opened or breaks a limit.
int32_t Zip_ExtractAll(const std::string& archivePath, const std::string& destination);
// The entry name as a relative path below the destination ("\" taken as "/"), or empty when it would leave it.
std::string Zip_SafeEntryPath(const char* name);
// zip_unzip: the archive from the save area, else the bundle; the destination in the save area.
int32_t Zip_Unzip(const char* archive, const char* destination);
