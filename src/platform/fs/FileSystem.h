// The file system, as the runner's folder and file helpers need it. Paths are UTF-8 with "/" separators.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct DirectoryEntry
{
    std::string name;
    bool isDirectory = false;
    bool isHidden = false;   // the name starts with "."
    bool isReadOnly = false; // the owner may not write it
    bool isSpecial = false;  // neither a regular file nor a folder (device, socket, pipe, link to nothing)
};

// The path exists and is a folder / a regular file.
bool DirectoryExists(const std::string& path);
bool FileExists(const std::string& path);
// Creates one folder; true when it exists afterwards.
bool CreateDirectory(const std::string& path);
bool RemoveFile(const std::string& path);
bool RemoveDirectory(const std::string& path);
// Clears the read-only state of a file (gives the owner write permission).
bool MakeWritable(const std::string& path);
// Lists a folder without "." and ".."; false when it cannot be read.
bool ListDirectory(const std::string& path, std::vector<DirectoryEntry>& entries);
// Renames or moves; 0 on success, else the system error number.
int RenamePath(const std::string& from, const std::string& to);
// The process's current folder (no trailing separator; empty on failure) and changing it.
std::string GetCurrentDirectory();
bool SetCurrentDirectory(const std::string& path);
// The full path of the running program, or empty.
std::string GetExecutablePath();
// The path made absolute against the current folder, with "." and ".." parts and doubled separators removed.
std::string AbsolutePath(const std::string& path);
// The whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes);
// Writes the whole file; false when it cannot be created or written.
bool WriteWholeFile(const std::string& path, const void* data, size_t size);

// Replaces the whole file: the bytes go to a temporary file in the same folder, which is then renamed over the
// path, so an interrupted write leaves the old file (or none) and never a truncated one. False when the folder
// does not exist or the file cannot be written.
bool ReplaceWholeFile(const std::string& path, const void* data, size_t size);

// A file written piece by piece that replaces its path only when it is complete: the pieces go to the path's one
// temporary (TemporaryFor), synced, renamed over the path, and the folder synced. A writer destroyed before
// Commit removes its temporary and leaves the path as it was.
class FileReplacement
{
public:
    explicit FileReplacement(const std::string& path);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;
    bool IsOpen() const { return m_fd >= 0; }
    bool Append(const void* data, size_t size);
    bool Commit();
    void Abandon();

private:
    std::string m_path;
    std::string m_temporary;
    int m_fd = -1;
    bool m_ok = true;
};
// The one temporary a replacement of `path` writes: ".<name>.tavrine-part" beside it. A save killed half-way
// leaves at most this one, which the next save of the same file overwrites.
std::string TemporaryFor(const std::string& path);
// Whether a folder entry's name is such a temporary (never shown to the game).
bool IsTemporaryName(const std::string& name);

// The path is a symbolic link itself (not followed).
bool IsSymbolicLink(const std::string& path);
// The size of a regular file (links followed), or -1.
int64_t FileSize(const std::string& path);
// Whether `path`, with every link in it resolved (the last part's too when followLast), stays inside `root`
// (resolved the same way). Parts that do not exist yet cannot be links; a link that leads nowhere is outside.
bool ResolvesInside(const std::string& path, const std::string& root, bool followLast = true);

} // namespace platform
