// The save-area and bundle rules: every file name the runner and the built-ins hand to the file layer is
// translated by one of them. The save rule maps a name into the save area (where everything the game writes
// goes); the bundle rule maps it into the folder of the game data file (read only). Names outside both are
// refused (an empty path) unless the options switch the sandbox off or the path is whitelisted. On top: the
// whole-file routines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The save rule; -1 (empty destination) for a null or empty name, else 0 (the destination may be empty when the
// name was refused).
int32_t LoadSave_TranslateSavePath(std::string& destination, const char* name);
// The save rule for removing a file or folder: a link as the last part stays unresolved (the link itself goes),
// the parts before it must stay inside the save area as for the rule above.
int32_t LoadSave_TranslateSavePathForRemoval(std::string& destination, const char* name);
// The bundle rule; -1 for a null name.
int32_t LoadSave_TranslateBundlePath(std::string& destination, const char* name);

// Whitelists of full paths the user chose in a file dialog (read and write lists).
void FileWhitelist_AddRead(const std::string& path, bool isPrefix);
void FileWhitelist_AddWrite(const std::string& path, bool isPrefix);
void FileWhitelist_Clear();
// Whether an entry of the write (else read) list lets the path through; with prefixOnly only folder entries count.
bool FileWhitelist_Covers(bool writeList, const std::string& path, bool prefixOnly);

bool LoadSave_ExistsInSaveArea(const char* name);
bool LoadSave_ExistsInBundle(const char* name);
// The full path opens for reading.
bool LoadSave_FileExists(const std::string& fullPath);
// The largest file read whole (text, binary, buffer, CSV, copies): 1 GB, what a buffer can hold. INI files may
// hold at most 64 MB.
constexpr int64_t LOADSAVE_MAX_READ_BYTES = int64_t{1} << 30;
constexpr int64_t LOADSAVE_MAX_INI_BYTES = int64_t{64} << 20;
// True (with a console line) when the file is larger than the limit; nothing is read.
bool LoadSave_TooLargeToRead(const std::string& fullPath, int64_t limit);
bool LoadSave_ReadWholeFile(const std::string& fullPath, std::vector<uint8_t>& bytes);
bool LoadSave_ReadBundleFile(const char* name, std::vector<uint8_t>& bytes);
bool LoadSave_ReadSaveFile(const char* name, std::vector<uint8_t>& bytes);
// Translates by the save rule, creates the parent folders and replaces the whole file (written to a temporary
// file beside it and renamed over it); false when it cannot.
bool LoadSave_WriteSaveFile(const char* name, const void* data, size_t length);
// The same for a path already translated by one of the rules (never translated again).
bool LoadSave_WriteFile(const std::string& fullPath, const void* data, size_t length);
// Deletes the save-rule path of the name; false when it is not a file there or cannot be deleted.
bool LoadSave_DeleteSaveFile(const char* name);
// The full path names the save area's own folder.
bool LoadSave_IsSaveAreaRoot(const std::string& fullPath);
// Creates the folder of the path (cut at its last separator) and its missing parents.
void LoadSave_CreateParentDirectories(const std::string& path);
