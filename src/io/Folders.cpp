/*
 * Works out and caches the folders the program uses, and wraps the platform layer's file, folder,
 * message-box and file-chooser calls. The save prefix, game folder, program path and temporary
 * folder are built on first request from the general information, the environment or the platform,
 * then kept in file-level strings. The working directory is different: it stays empty until
 * WorkingDirectory_Set is called. After another game is loaded, the reset functions must run
 * before the getters give new values. The cached strings are unguarded, and several getters return
 * references to them.
 */
#include "io/Folders.h"

#include <cstdlib>
#include <vector>

#include "core/Console.h"
#include "datafile/GeneralInfo.h"
#include "platform/Environment.h"
#include "platform/MessageBox.h"
#include "platform/dialogs/DesktopDialogs.h"
#include "platform/fs/FileSystem.h"

namespace {

// Empty doubles as "not built yet", so no separate flag is needed.
std::string g_savePrePend;
std::string g_gameDirectory;
bool g_gameDirectoryCached = false;
std::string g_workingDirectory;
std::string g_executablePath;
std::string g_tempFolder;
std::string g_caption;

// An unset variable and one set to nothing look the same to callers, which then use their next
// choice.
std::string EnvText(const char* name)
{
    const char* v = platform::GetEnvironmentVariable(name);
    return v != nullptr ? std::string(v) : std::string();
}

std::string WithSlash(std::string path)
{
    if (!path.empty() && path.back() != '/') path.push_back('/');
    return path;
}

} // namespace

std::string SavePrePend_SafeFolderName(const char* projectName)
{
    std::string out;
    if (projectName == nullptr) return out;
    // Bytes are read as unsigned so that UTF-8 bytes from 128 up are kept; as negative signed
    // values they would fall under the control-character test. "A/B:C" becomes "A_B_C".
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(projectName); *p != 0; ++p) {
        unsigned char c = *p;
        if (c < 32 || c == 127 || c == '/' || c == '\\' || c == ':')
            out.push_back('_');
        else
            out.push_back(static_cast<char>(c));
    }
    // These two names pass the character test but mean the current and parent folder, so ".."
    // becomes "__".
    if (out == "." || out == "..") out.assign(out.size(), '_');
    return out;
}

const std::string& GetSavePrePend()
{
    if (!g_savePrePend.empty()) return g_savePrePend;
    const char* project = GeneralInfo_Get().projectName;
    // Returning while the prefix is still empty caches nothing, so a later call tries again once a
    // project name exists.
    if (project == nullptr || *project == 0) return g_savePrePend;
    // The roaming flag of the general information has no separate place on this platform: both use the data home.
    std::string base = EnvText("XDG_DATA_HOME");
    // Only an absolute XDG_DATA_HOME is used. Otherwise, with HOME "/home/me" and project "Demo",
    // the prefix becomes "/home/me/.local/share/Demo/".
    if (base.empty() || base[0] != '/') {
        std::string home = EnvText("HOME");
        if (home.empty()) return g_savePrePend;
        base = WithSlash(home) + ".local/share";
    }
    g_savePrePend = WithSlash(base) + SavePrePend_SafeFolderName(project) + "/";
    DebugConsole->Output("SavePrePend = %s\n", g_savePrePend.c_str());
    return g_savePrePend;
}

void SavePrePend_Reset()
{
    g_savePrePend.clear();
}

const std::string& GetGameDirectory()
{
    if (!g_gameDirectoryCached) {
        g_gameDirectory = FileName_GetFolder(GeneralInfo_GameFilePath());
        if (!g_gameDirectory.empty() && g_gameDirectory.back() == '\\') g_gameDirectory.back() = '/';
        // An empty folder is not marked as cached, so the lookup repeats until a game file path is
        // known.
        g_gameDirectoryCached = !g_gameDirectory.empty();
    }
    return g_gameDirectory;
}

void GameDirectory_Reset()
{
    g_gameDirectory.clear();
    g_gameDirectoryCached = false;
    // The working directory is dropped too and is not rebuilt on demand; WorkingDirectory_Set has
    // to be called again.
    g_workingDirectory.clear();
}

void WorkingDirectory_Set(const std::string& gameFilePath)
{
    // The path is made absolute first, so a bare file name still gets a folder.
    g_workingDirectory = FileName_GetFolder(platform::AbsolutePath(gameFilePath));
}

const std::string& WorkingDirectory_Get()
{
    return g_workingDirectory;
}

const std::string& GetExecutablePathUTF8()
{
    if (g_executablePath.empty()) g_executablePath = platform::GetExecutablePath();
    return g_executablePath;
}

const std::string& TempFolder_Init()
{
    // The environment is read anew on each call of this function, whereas TempFolder_Get reuses
    // the stored value.
    std::string t = EnvText("TMPDIR");
    if (t.empty()) t = EnvText("TEMP");
    if (t.empty()) t = EnvText("TMP");
    if (t.empty()) t = "/tmp";
    g_tempFolder = WithSlash(t);
    return g_tempFolder;
}

std::string TempFolder_Get()
{
    if (g_tempFolder.empty()) TempFolder_Init();
    return g_tempFolder;
}

bool DirectoryExists(const std::string& path)
{
    return platform::DirectoryExists(path);
}

bool FileExists(const std::string& path)
{
    return platform::FileExists(path);
}

bool CreateDirectorySingle(const std::string& path)
{
    return platform::CreateDirectory(path);
}

bool CreateDirectoryRecursive(const std::string& pathIn)
{
    if (pathIn.empty()) return false;
    std::string path = pathIn;
    // Trailing separators go, since the text after the last one would be empty; the size check
    // keeps "/" itself.
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    // Ends the recursion at an existing folder or at a short root such as "/" or "C:".
    if (path.size() <= 2 || platform::DirectoryExists(path)) return true;
    size_t cut = path.find_last_of("/\\");
    if (cut == std::string::npos) return platform::CreateDirectory(path);
    std::string parent = path.substr(0, cut);
    if (parent.empty() || parent == path) return platform::CreateDirectory(path);
    // Parents come first: for "/data/x/y" with only "/data" present, "x" is made and then "y". A
    // failed parent stops the chain.
    return CreateDirectoryRecursive(parent) && platform::CreateDirectory(path);
}

bool DeleteDirectoryRecursive(const std::string& path)
{
    // A link to a folder is removed itself: what it leads to is never listed or emptied.
    if (platform::IsSymbolicLink(path)) return platform::RemoveFile(path);
    std::vector<platform::DirectoryEntry> entries;
    if (path.empty() || !platform::ListDirectory(path, entries)) return false;
    // Contents go before the folder because RemoveDirectory comes last, on the emptied folder. The
    // first failure ends the work with false, and entries already deleted stay deleted.
    for (const auto& e : entries) {
        std::string full = WithSlash(path) + e.name;
        if (e.isDirectory) {
            if (!DeleteDirectoryRecursive(full)) return false;
        } else {
            // Clears read-only protection first, so that it does not block the removal.
            platform::MakeWritable(full);
            if (!platform::RemoveFile(full)) return false;
        }
    }
    return platform::RemoveDirectory(path);
}

int RenameFile(const std::string& from, const std::string& to)
{
    return platform::RenamePath(from, to);
}

std::string GetCurrentFolderUTF8()
{
    return platform::GetCurrentDirectory();
}

std::string FileName_GetDrive(const std::string& path)
{
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
        return path.substr(0, 2);
    return std::string();
}

std::string FileName_GetExtension(const std::string& path)
{
    // Working on the name part alone keeps a dot in a folder from counting: "v1.2/readme" has no
    // extension.
    std::string name = FileName_GetName(path);
    size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string FileName_GetName(const std::string& path)
{
    size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string FileName_GetFolder(const std::string& path)
{
    // A "/" takes precedence over any backslash, even a later one: "a/b\c" gives "a/".
    size_t cut = path.find_last_of('/');
    if (cut == std::string::npos) cut = path.find_last_of('\\');
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

void MessageBox_SetCaption(const char* caption)
{
    g_caption = caption != nullptr ? caption : "";
}

int ShowMessageBox(const char* text)
{
    platform::ShowMessageBox(g_caption.empty() ? std::string("Error") : g_caption, text != nullptr ? text : "", {"OK"});
    return 1;
}

bool OpenFileDialog(std::string& chosen)
{
    // Clearing first means the caller never sees an old path after a cancelled or unavailable
    // dialog.
    chosen.clear();
    std::string why;
    if (!platform::dialogs::Available(&why)) {
        DebugConsole->Output("OpenFileDialog: the desktop's file chooser cannot be shown (%s): no game file is chosen\n",
                             why.c_str());
        return false;
    }
    // Every file is offered, with or without a dot in its name.
    platform::dialogs::FileChoice choice;
    // The text before the bar is the label, the text after it the pattern; "*" also covers names
    // without a dot.
    choice.filter = "All Files (*.*)|*";
    return platform::dialogs::ChooseFile(choice, &chosen);
}
