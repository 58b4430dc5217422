#include "io/LoadSave.h"

#include <strings.h>

#include <cstring>

#include "core/Console.h"
#include "io/Folders.h"
#include "io/GameOptions.h"
#include "platform/fs/FileSystem.h"

namespace {

struct WhitelistEntry
{
    std::string path;
    bool isPrefix;
};
std::vector<WhitelistEntry> g_readList;
std::vector<WhitelistEntry> g_writeList;

bool Under(const std::string& full, const std::string& dir, std::string& rest);

// Exact entries compare the whole path ignoring ASCII case; prefix entries name a folder, which the path must lie
// in (whole components, with case).
bool Match(const std::vector<WhitelistEntry>& list, const std::string& path)
{
    std::string rest;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (it->isPrefix ? Under(path, it->path, rest) : strcasecmp(path.c_str(), it->path.c_str()) == 0) return true;
    }
    return false;
}

// The rest of `full` after the folder `dir` when `full` lies inside it (the folder text followed by a separator
// or the end); false otherwise.
bool Under(const std::string& full, const std::string& dir, std::string& rest)
{
    if (dir.empty() || full.compare(0, dir.size(), dir) != 0) return false;
    if (dir.back() == '/') {
        rest = full.substr(dir.size());
        return true;
    }
    if (full.size() == dir.size()) {
        rest.clear();
        return true;
    }
    if (full[dir.size()] != '/') return false;
    rest = full.substr(dir.size() + 1);
    return true;
}

bool SandboxOff()
{
    return Option_IsSet(OPTION_SANDBOX_OFF);
}

// A path the rules mapped into an area must stay there once its links are followed (a link planted in the area
// by another program may lead anywhere); one that leaves is refused like a name outside the areas.
bool StaysInside(std::string& destination, const std::string& area, bool followLast)
{
    if (destination.empty() || area.empty() || platform::ResolvesInside(destination, area, followLast)) return true;
    DiagnosticConsole.Output("Error! not allowing file operation with filename '%s'.\n", destination.c_str());
    destination.clear();
    return false;
}

int32_t TranslateSave(std::string& destination, const char* name, bool followLast)
{
    destination.clear();
    if (name == nullptr || *name == 0) return -1;
    std::string full = platform::AbsolutePath(name);
    bool whitelisted = Match(g_writeList, full);
    const std::string& save = GetSavePrePend();
    std::string rest;
    bool mapped = true;
    // A path already inside the save area stays as it is, so translating a translated path changes nothing,
    // also when the save area lies below the current folder.
    if (!save.empty() && Under(full, save, rest)) {
        destination = full;
    } else if (Under(full, platform::GetCurrentDirectory(), rest)) {
        destination = save + rest;
    } else if (Under(full, WorkingDirectory_Get(), rest)) {
        destination = save + rest;
    } else {
        mapped = false;
    }
    if (mapped && save.empty()) {
        // Without a save area nothing may be written.
        destination.clear();
        return 0;
    }
    if (mapped) {
        if (whitelisted)
            DiagnosticConsole.Output("Warning! Save location - redirected to: '%s'\n", destination.c_str());
        else if (!SandboxOff())
            StaysInside(destination, save, followLast);
        return 0;
    }
    if (SandboxOff() || whitelisted)
        destination = full;
    else
        DiagnosticConsole.Output("Error! not allowing file operation with filename '%s'.\n", full.c_str());
    return 0;
}

} // namespace

void FileWhitelist_AddRead(const std::string& path, bool isPrefix)
{
    g_readList.push_back({path, isPrefix});
}

void FileWhitelist_AddWrite(const std::string& path, bool isPrefix)
{
    g_writeList.push_back({path, isPrefix});
}

bool FileWhitelist_Covers(bool writeList, const std::string& path, bool prefixOnly)
{
    const std::vector<WhitelistEntry>& list = writeList ? g_writeList : g_readList;
    std::string rest;
    for (const WhitelistEntry& e : list)
        if (e.isPrefix ? Under(path, e.path, rest) : !prefixOnly && strcasecmp(path.c_str(), e.path.c_str()) == 0)
            return true;
    return false;
}

void FileWhitelist_Clear()
{
    g_readList.clear();
    g_writeList.clear();
}

int32_t LoadSave_TranslateSavePath(std::string& destination, const char* name)
{
    return TranslateSave(destination, name, true);
}

int32_t LoadSave_TranslateSavePathForRemoval(std::string& destination, const char* name)
{
    return TranslateSave(destination, name, false);
}

int32_t LoadSave_TranslateBundlePath(std::string& destination, const char* name)
{
    destination.clear();
    if (name == nullptr) return -1;
    std::string full = platform::AbsolutePath(name);
    const std::string& bundle = GetGameDirectory();
    std::string rest;
    bool mapped = true;
    if (Under(full, platform::GetCurrentDirectory(), rest)) {
        std::string inBundle;
        if (!bundle.empty() && Under(full, bundle, inBundle))
            destination = full;
        else
            destination = bundle + rest;
    } else if (Under(full, WorkingDirectory_Get(), rest)) {
        destination = bundle + rest;
    } else {
        mapped = false;
        if (SandboxOff() || Match(g_readList, full)) destination = full;
    }
    if (mapped && !SandboxOff() && !Match(g_readList, full)) StaysInside(destination, bundle, true);
    return 0;
}

bool LoadSave_FileExists(const std::string& fullPath)
{
    return !fullPath.empty() && platform::FileExists(fullPath);
}

bool LoadSave_ExistsInSaveArea(const char* name)
{
    std::string path;
    LoadSave_TranslateSavePath(path, name);
    return LoadSave_FileExists(path);
}

bool LoadSave_ExistsInBundle(const char* name)
{
    std::string path;
    LoadSave_TranslateBundlePath(path, name);
    return LoadSave_FileExists(path);
}

bool LoadSave_TooLargeToRead(const std::string& fullPath, int64_t limit)
{
    const int64_t size = platform::FileSize(fullPath);
    if (size <= limit) return false;
    DiagnosticConsole.Output("File %s holds %lld bytes, more than the %lld MB a file may have to be read: not read.\n",
                             fullPath.c_str(), static_cast<long long>(size), static_cast<long long>(limit >> 20));
    return true;
}

bool LoadSave_ReadWholeFile(const std::string& fullPath, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    // The size is known before a byte is read: a file past the limit is refused at once.
    if (fullPath.empty() || LoadSave_TooLargeToRead(fullPath, LOADSAVE_MAX_READ_BYTES)) return false;
    return platform::ReadWholeFile(fullPath, bytes);
}

bool LoadSave_ReadBundleFile(const char* name, std::vector<uint8_t>& bytes)
{
    std::string path;
    LoadSave_TranslateBundlePath(path, name);
    return LoadSave_ReadWholeFile(path, bytes);
}

bool LoadSave_ReadSaveFile(const char* name, std::vector<uint8_t>& bytes)
{
    std::string path;
    LoadSave_TranslateSavePath(path, name);
    return LoadSave_ReadWholeFile(path, bytes);
}

void LoadSave_CreateParentDirectories(const std::string& path)
{
    size_t cut = path.find_last_of('/');
    if (cut == std::string::npos) cut = path.find_last_of('\\');
    if (cut == std::string::npos || cut == 0) return;
    CreateDirectoryRecursive(path.substr(0, cut));
}

bool LoadSave_WriteFile(const std::string& fullPath, const void* data, size_t length)
{
    if (fullPath.empty()) return false;
    LoadSave_CreateParentDirectories(fullPath);
    return platform::ReplaceWholeFile(fullPath, data, length);
}

bool LoadSave_WriteSaveFile(const char* name, const void* data, size_t length)
{
    std::string path;
    LoadSave_TranslateSavePath(path, name);
    return LoadSave_WriteFile(path, data, length);
}

bool LoadSave_DeleteSaveFile(const char* name)
{
    // A link is removed itself, never what it leads to.
    std::string path;
    LoadSave_TranslateSavePathForRemoval(path, name);
    return !path.empty() && (platform::FileExists(path) || platform::IsSymbolicLink(path)) &&
           platform::RemoveFile(path);
}

bool LoadSave_IsSaveAreaRoot(const std::string& fullPath)
{
    const std::string& save = GetSavePrePend();
    std::string rest;
    return !save.empty() && Under(fullPath, save, rest) && rest.empty();
}
