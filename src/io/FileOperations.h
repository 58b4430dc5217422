// The file-system operations behind the script built-ins: tests, copies, renames and deletes of files,
// folders, file searches and file-name parts. Names pass the save-area rules: changes happen in the save area
// only, tests and reads look in the save area and the bundle.
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t FILE_ATTRIBUTE_READONLY = 0x01;
constexpr int32_t FILE_ATTRIBUTE_HIDDEN = 0x02;
constexpr int32_t FILE_ATTRIBUTE_SYSTEM = 0x04;
constexpr int32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr int32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;

bool File_Exists(const char* name);
bool File_Delete(const char* name);
// 1 moved, 0 failed, -1 the old name is not in the save area (nothing done).
int32_t File_Rename(const char* oldName, const char* newName);
// 0, or -1 when the source cannot be read or the destination written.
int32_t File_Copy(const char* source, const char* destination);
int32_t File_Attributes(const char* name);

// The first / next name of a search in the save area, then the bundle (each name once), or "".
std::string File_FindFirst(const char* mask, int32_t attributes);
std::string File_FindNext();
void File_FindClose();

bool Directory_Exists(const char* name);
bool Directory_Create(const char* name);
// Deletes the folder and everything in it inside the save area; never the save area's own folder, and links
// are removed, never followed.
bool Directory_Destroy(const char* name);

// Wildcards '*' and '?' over one name; "*.*" matches every name.
bool File_MatchesMask(const char* name, const char* mask);

std::string FileName_Path(const char* name);
std::string FileName_Dir(const char* name);
std::string FileName_ChangeExt(const char* name, const char* extension);
