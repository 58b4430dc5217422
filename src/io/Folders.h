// Folders and files the runner and its built-ins share: the save area, the game folder, the program path, the
// temporary folder, folder and file operations, file-name parts, the message box and the open-file dialog.
// Paths are UTF-8 with "/" separators; folders handed out end with "/".
#pragma once

#include <cstdint>
#include <string>

// The save area: "$XDG_DATA_HOME/<project name>/" (default "~/.local/share/<project name>/"). Empty while the
// general information has no project name. The project name is made safe for one path component: separators,
// control characters and the names "." and ".." cannot lead outside the data folder.
const std::string& GetSavePrePend();
// Forgets the cached prefix (a new game or pass builds it again).
void SavePrePend_Reset();
// The project name as it appears in the save-area path.
std::string SavePrePend_SafeFolderName(const char* projectName);

// The folder of the game data file, with a trailing "/" (empty without a game file); cached until reset.
const std::string& GetGameDirectory();
void GameDirectory_Reset();
// The folder scripts see as `working_directory`: the folder of the loaded game file with a trailing "/".
void WorkingDirectory_Set(const std::string& gameFilePath);
const std::string& WorkingDirectory_Get();
// The full path of the program file.
const std::string& GetExecutablePathUTF8();

// The temporary folder: $TMPDIR, else $TEMP, else $TMP, else "/tmp"; with a trailing "/".
const std::string& TempFolder_Init();
std::string TempFolder_Get();

bool DirectoryExists(const std::string& path);
// Exists and is a regular file (not a folder, not a device).
bool FileExists(const std::string& path);
bool CreateDirectorySingle(const std::string& path);
// Creates the folder and its missing parents; false for an empty path or when a level cannot be made.
bool CreateDirectoryRecursive(const std::string& path);
// Deletes the folder with everything in it (read-only files too); symbolic links are removed, never followed.
bool DeleteDirectoryRecursive(const std::string& path);
// 0 on success.
int RenameFile(const std::string& from, const std::string& to);
std::string GetCurrentFolderUTF8();

// "C:" for a path that starts with a drive letter, else the empty text.
std::string FileName_GetDrive(const std::string& path);
// From the last "." of the name part to the end, with the dot; empty when the name has no dot.
std::string FileName_GetExtension(const std::string& path);
// The part after the last "/" or "\", or the whole path.
std::string FileName_GetName(const std::string& path);
// The folder part with its trailing separator (up to the last "/", else the last "\"), or empty.
std::string FileName_GetFolder(const std::string& path);

// Shows the text in a message box captioned with the game's display name; never waits when no box can be
// shown (the text goes to the standard error stream). Returns 1 (OK).
int ShowMessageBox(const char* text);
// The desktop's open-file chooser asks for a file ("All Files (*.*)"): true with the chosen path; false when it is
// cancelled or cannot be shown (no display, no toolkit, dialogs switched off), which the debug console then says.
bool OpenFileDialog(std::string& chosen);

// The caption of message boxes (the game's display name); empty gives "Error".
void MessageBox_SetCaption(const char* caption);
