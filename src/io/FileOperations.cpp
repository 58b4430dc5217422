/*
 * Carries out file and folder operations on names given by scripts, after translating them to real
 * paths in the save area or the bundle. An empty translated path means the name has no usable
 * place, and the operations that check for it stop there. Changes go through the save-area
 * translation, while tests and reads may also look in the bundle. A file search is collected
 * completely by File_FindFirst into one shared g_search, which File_FindNext then walks and
 * File_FindClose clears.
 */
#include "io/FileOperations.h"

#include <cstring>
#include <vector>

#include "core/Console.h"
#include "io/Folders.h"
#include "io/LoadSave.h"
#include "io/OpenFiles.h"
#include "platform/fs/FileSystem.h"

namespace {

// The names are gathered up front, so files created or deleted during the walk do not alter it.
// next is the index of the name to return next, and active is set only when at least one name was
// found.
struct Search
{
    std::vector<std::string> names;
    size_t next = 0;
    bool active = false;
};
Search g_search;

std::string SavePath(const char* name)
{
    std::string path;
    LoadSave_TranslateSavePath(path, name);
    return path;
}

int32_t AttributesOf(const platform::DirectoryEntry& e)
{
    int32_t a = 0;
    if (e.isReadOnly) a |= FILE_ATTRIBUTE_READONLY;
    if (e.isHidden) a |= FILE_ATTRIBUTE_HIDDEN;
    if (e.isSpecial) a |= FILE_ATTRIBUTE_SYSTEM;
    // Exactly one of these two bits is set, so an existing entry never yields 0. A read-only
    // hidden file gives 0x01 + 0x02 + 0x20 = 0x23, a plain folder 0x10.
    a |= e.isDirectory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    return a & 0x37;
}

// Splits a translated path into its folder and its last part.
void Split(const std::string& path, std::string& folder, std::string& last)
{
    // "a/b.txt" gives "a" and "b.txt"; "/b.txt" keeps "/" as its folder instead of an empty text;
    // "b.txt" gets ".".
    size_t cut = path.find_last_of('/');
    folder = cut == std::string::npos ? std::string(".") : path.substr(0, cut == 0 ? 1 : cut);
    last = cut == std::string::npos ? path : path.substr(cut + 1);
}

bool Accept(const platform::DirectoryEntry& e, int32_t wanted)
{
    int32_t a = AttributesOf(e);
    // Folders need the directory bit in wanted. Files pass when wanted has no other bit, so 0 and
    // 0x10 both accept ordinary files, while 0x02 accepts only hidden ones.
    if (e.isDirectory) return (wanted & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return (wanted & ~FILE_ATTRIBUTE_DIRECTORY) == 0 || (wanted & a) != 0;
}

void Scan(const std::string& maskPath, int32_t attributes)
{
    if (maskPath.empty()) return;
    std::string folder, mask;
    Split(maskPath, folder, mask);
    std::vector<platform::DirectoryEntry> entries;
    if (!platform::ListDirectory(folder, entries)) return;
    for (const auto& e : entries) {
        if (platform::IsTemporaryName(e.name)) continue; // a save killed half-way left it
        if (!File_MatchesMask(e.name.c_str(), mask.c_str()) || !Accept(e, attributes)) continue;
        bool known = false;
        // A name present in both the save area and the bundle is listed once; the comparison is
        // case-sensitive.
        for (const auto& n : g_search.names)
            known = known || n == e.name;
        if (!known) g_search.names.push_back(e.name);
    }
}

} // namespace

bool File_MatchesMask(const char* name, const char* mask)
{
    // Taken literally the mask would demand a dot, so "*.*" is replaced to let names such as
    // "README" match.
    if (std::strcmp(mask, "*.*") == 0) mask = "*";
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name != 0) {
        if (*mask == '?' || *mask == *name) {
            ++mask;
            ++name;
        } else if (*mask == '*') {
            star = mask++;
            resume = name;
        } else if (star != nullptr) {
            // On a mismatch the last star swallows one more character and matching restarts behind
            // it. With mask "a*c" and name "abcbc", the first "c" uses up the mask too early, so
            // the star grows until the final "c" fits.
            mask = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    // Stars left over match nothing at all, so "a*" accepts "a".
    while (*mask == '*')
        ++mask;
    return *mask == 0;
}

bool File_Exists(const char* name)
{
    return LoadSave_ExistsInBundle(name) || LoadSave_ExistsInSaveArea(name);
}

bool File_Delete(const char* name)
{
    return LoadSave_DeleteSaveFile(name);
}

int32_t File_Rename(const char* oldName, const char* newName)
{
    if (!LoadSave_ExistsInSaveArea(oldName)) return -1;
    std::string from = SavePath(oldName);
    std::string to = SavePath(newName);
    // A new name with no save path counts as a failed move (0), not as a missing source (-1).
    if (to.empty()) return 0;
    return platform::RenamePath(from, to) == 0 ? 1 : 0;
}

int32_t File_Copy(const char* source, const char* destination)
{
    std::string from = File_FindForReading(source);
    std::vector<uint8_t> bytes;
    // The whole source is read into memory before the destination is touched, so an unreadable
    // source leaves an existing destination as it was.
    if (from.empty() || !LoadSave_ReadWholeFile(from, bytes)) {
        DiagnosticConsole.Output("Unable to open source file %s\n", source);
        return -1;
    }
    std::string to = SavePath(destination);
    if (!LoadSave_WriteFile(to, bytes.data(), bytes.size())) {
        DiagnosticConsole.Output("Unable to open destination file %s\n", destination);
        return -1;
    }
    return 0;
}

int32_t File_Attributes(const char* name)
{
    std::string path = File_FindForReading(name);
    if (path.empty()) return 0;
    std::string folder, last;
    // Attributes come from listing the parent folder and finding the entry by name; 0 means not
    // found.
    Split(path, folder, last);
    std::vector<platform::DirectoryEntry> entries;
    if (!platform::ListDirectory(folder, entries)) return 0;
    for (const auto& e : entries)
        if (e.name == last) return AttributesOf(e);
    return 0;
}

std::string File_FindFirst(const char* mask, int32_t attributes)
{
    // Starting a search discards the previous one, even when the new one finds nothing.
    g_search = Search();
    std::string inSave, inBundle;
    LoadSave_TranslateSavePath(inSave, mask);
    LoadSave_TranslateBundlePath(inBundle, mask);
    // The save area is scanned first, so its names precede those found only in the bundle.
    Scan(inSave, attributes);
    Scan(inBundle, attributes);
    if (g_search.names.empty()) return std::string();
    g_search.active = true;
    g_search.next = 1;
    return g_search.names[0];
}

std::string File_FindNext()
{
    // At the end, or with no search active, the answer is the empty text however often it is asked
    // for.
    if (!g_search.active || g_search.next >= g_search.names.size()) {
        if (g_search.active) g_search.next = g_search.names.size();
        return std::string();
    }
    return g_search.names[g_search.next++];
}

void File_FindClose()
{
    if (g_search.active) g_search = Search();
}

bool Directory_Exists(const char* name)
{
    std::string path = SavePath(name);
    if (!path.empty() && platform::DirectoryExists(path)) return true;
    std::string bundle;
    LoadSave_TranslateBundlePath(bundle, name);
    return !bundle.empty() && platform::DirectoryExists(bundle);
}

bool Directory_Create(const char* name)
{
    std::string path = SavePath(name);
    if (path.empty()) return false;
    CreateDirectoryRecursive(path);
    // Success is judged by the folder being there, so creating one that already exists returns
    // true.
    return platform::DirectoryExists(path);
}

bool Directory_Destroy(const char* name)
{
    std::string path;
    LoadSave_TranslateSavePathForRemoval(path, name);
    // "." and the like name the save area itself, which holds everything the game keeps: never deleted whole.
    if (path.empty() || LoadSave_IsSaveAreaRoot(path)) return false;
    return DeleteDirectoryRecursive(path);
}

std::string FileName_Path(const char* name)
{
    std::string text = name;
    std::string folder = FileName_GetFolder(text);
    // A bare name is looked up and the folder where it was found is returned, or the empty text if
    // it is not found. "saves/a.txt" gives "saves/" without checking that the file exists.
    if (text.find_first_of("/\\") == std::string::npos) {
        std::string found = File_FindForReading(name);
        if (found.empty()) return std::string();
        folder = FileName_GetFolder(found);
    }
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    return folder;
}

std::string FileName_Dir(const char* name)
{
    std::string folder = FileName_Path(name);
    if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    return folder;
}

std::string FileName_ChangeExt(const char* name, const char* extension)
{
    std::string text = name;
    size_t dot = text.find_last_of('.');
    if (dot != std::string::npos) return text.substr(0, dot) + extension;
    // Reached only for names without a dot: "a" becomes "a.bak" with either "bak" or ".bak", and
    // stays "a" with an empty extension.
    if (*extension != 0 && *extension != '.') return text + "." + extension;
    return text + extension;
}
