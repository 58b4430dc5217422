// Extracting every entry of a zip archive into a folder of the save area (libzip).
#pragma once

#include <cstdint>
#include <string>

// Writes each entry with content to destination + "/" + its name (folders made); entries whose names would
// leave the destination (absolute names, ".." parts) are refused. The number of entries in the archive, every
// entry counted, or 0 when it cannot be opened.
int32_t Zip_ExtractAll(const std::string& archivePath, const std::string& destination);
// The entry name as a relative path below the destination ("\" taken as "/"), or empty when it would leave it.
std::string Zip_SafeEntryPath(const char* name);
// zip_unzip: the archive from the save area, else the bundle; the destination in the save area.
int32_t Zip_Unzip(const char* archive, const char* destination);
