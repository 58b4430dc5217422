/*
 * Wraps POSIX file calls in functions that report failure through their results: false, -1, an
 * empty string or an errno number. The stateful part is the replacement of whole files.
 * FileReplacement's constructor takes g_replaceLock and opens the temporary, Append fills it, and
 * Commit or Abandon closes it and releases the lock, so an open m_fd also means the lock is held.
 * ResolvesInside resolves both of its paths through ResolveExistingPart and then compares them as
 * text.
 */
#include "platform/fs/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace platform {

bool DirectoryExists(const std::string& path)
{
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string& path)
{
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool CreateDirectory(const std::string& path)
{
    if (path.empty()) return false;
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    // EEXIST also comes back when a regular file has the name, so the folder check decides.
    return errno == EEXIST && DirectoryExists(path);
}

bool RemoveFile(const std::string& path)
{
    return ::unlink(path.c_str()) == 0;
}

bool RemoveDirectory(const std::string& path)
{
    return ::rmdir(path.c_str()) == 0;
}

bool MakeWritable(const std::string& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return false;
    // chmod follows links and would change the target, so a link is left alone and counts as
    // success.
    if (S_ISLNK(st.st_mode)) return true;
    return ::chmod(path.c_str(), st.st_mode | S_IWUSR) == 0;
}

bool ListDirectory(const std::string& path, std::vector<DirectoryEntry>& entries)
{
    entries.clear();
    DIR* dir = ::opendir(path.empty() ? "." : path.c_str());
    if (dir == nullptr) return false;
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // has to be zero before the call.
    errno = 0;
    while (struct dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        DirectoryEntry entry;
        entry.name = e->d_name;
        entry.isHidden = e->d_name[0] == '.';
        std::string full = (path.empty() ? std::string(".") : path) + "/" + entry.name;
        struct stat st;
        // lstat does not follow links, so a symbolic link is marked special whatever it points to.
        if (::lstat(full.c_str(), &st) == 0) {
            entry.isDirectory = S_ISDIR(st.st_mode);
            entry.isSpecial = !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode);
            entry.isReadOnly = (st.st_mode & S_IWUSR) == 0;
        } else {
            // An entry that cannot be examined, for example one deleted since readdir saw it, is
            // still listed.
            entry.isSpecial = true;
        }
        entries.push_back(std::move(entry));
        // A failed lstat above leaves errno set, which would pass for a readdir error at the end
        // of the folder.
        errno = 0;
    }
    // Read before closedir, which may change errno.
    bool ok = errno == 0;
    ::closedir(dir);
    return ok;
}

int RenamePath(const std::string& from, const std::string& to)
{
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

std::string GetCurrentDirectory()
{
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer) == nullptr) return std::string();
    return buffer;
}

bool SetCurrentDirectory(const std::string& path)
{
    return ::chdir(path.c_str()) == 0;
}

std::string GetExecutablePath()
{
    char buffer[PATH_MAX];
    // readlink writes no terminating zero, so one byte is held back for it.
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return std::string();
    buffer[n] = 0;
    return buffer;
}

std::string AbsolutePath(const std::string& path)
{
    // Works on the text alone: ".." drops the part before it even where that part is a link. With
    // the current folder "/home/a", "../b/./c" becomes "/home/b/c".
    std::string full = (!path.empty() && path[0] == '/') ? path : GetCurrentDirectory() + "/" + path;
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= full.size()) {
        size_t j = full.find('/', i);
        if (j == std::string::npos) j = full.size();
        std::string part = full.substr(i, j - i);
        if (part == "..") {
            // ".." at the root is dropped, so "/../x" gives "/x".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (const auto& p : parts)
        out += "/" + p;
    return out.empty() ? std::string("/") : out;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    // On Linux fopen can open a folder for reading, and opening a pipe can block, so only regular
    // files get past here.
    if (!FileExists(path)) return false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    bool ok = true;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    // Bytes read before the error stay in `bytes`; the result alone tells that they are
    // incomplete.
    if (std::ferror(f)) ok = false;
    std::fclose(f);
    return ok;
}

bool WriteWholeFile(const std::string& path, const void* data, size_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    // fclose writes out what is still buffered, so a full disk may show only here. It stands first
    // in the expression so that the file is closed after a failed write too.
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

namespace {

constexpr char kTemporarySuffix[] = ".tavrine-part";

// Replacements of one process do not share a temporary: one at a time.
std::mutex g_replaceLock;

// The existing part of a path resolved (links followed) with the parts that do not exist yet put back; empty when
// a part that exists cannot be resolved (a link that leads nowhere, a loop).
std::string ResolveExistingPart(const std::string& path, bool followLast)
{
    std::string head = path;
    std::string tail;
    // Without followLast the last part is cut off before resolving, so a link there stands for
    // itself and not for its target.
    if (!followLast) {
        size_t cut = head.find_last_of('/');
        if (cut == std::string::npos) return std::string();
        tail = head.substr(cut);
        head = cut == 0 ? std::string("/") : head.substr(0, cut);
    }
    // Moves parts from head to tail until head exists. For "/a/b/new/x" where only "/a/b" exists
    // and links to "/srv", head ends as "/a/b", tail as "/new/x", and the result is "/srv/new/x".
    for (;;) {
        struct stat st;
        // lstat finds a link that leads nowhere, so the loop stops on it and realpath then fails.
        // With stat it would pass for a part not yet created.
        if (::lstat(head.c_str(), &st) == 0) break;
        if (errno != ENOENT && errno != ENOTDIR) return std::string();
        size_t cut = head.find_last_of('/');
        if (cut == std::string::npos || head == "/") return std::string();
        tail = head.substr(cut) + tail;
        head = cut == 0 ? std::string("/") : head.substr(0, cut);
    }
    char resolved[PATH_MAX];
    if (::realpath(head.c_str(), resolved) == nullptr) return std::string();
    std::string out = resolved;
    // The tail starts with "/", so keeping the root's own would give "//x".
    if (out == "/" && !tail.empty()) out.clear();
    return out + tail;
}

// A rename changes the folder, which an fsync of the file does not cover. Failure is not reported,
// since the new file is already in place.
void SyncFolderOf(const std::string& path)
{
    size_t cut = path.find_last_of('/');
    std::string folder = cut == std::string::npos ? std::string(".") : path.substr(0, cut == 0 ? 1 : cut);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

// "/save/a.ini" gives "/save/.a.ini.tavrine-part". Staying in the same folder keeps the later
// rename within one file system.
std::string TemporaryFor(const std::string& path)
{
    size_t cut = path.find_last_of('/');
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    return (cut == std::string::npos ? std::string() : path.substr(0, cut + 1)) + "." + name + kTemporarySuffix;
}

bool IsTemporaryName(const std::string& name)
{
    const size_t n = sizeof kTemporarySuffix - 1;
    // At least one character must stand between the leading dot and the 13-character suffix:
    // ".a.tavrine-part" passes, "..tavrine-part" does not.
    return name.size() > n + 1 && name[0] == '.' && name.compare(name.size() - n, n, kTemporarySuffix) == 0;
}

bool IsSymbolicLink(const std::string& path)
{
    struct stat st;
    return !path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

int64_t FileSize(const std::string& path)
{
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

bool ResolvesInside(const std::string& path, const std::string& root, bool followLast)
{
    std::string base = ResolveExistingPart(root, true);
    if (base.empty()) base = root;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    const std::string resolved = ResolveExistingPart(path, followLast);
    if (resolved.empty()) return false;
    if (resolved == base) return true;
    // The test below looks for a "/" after the base, which a path such as "/x" does not have when
    // the base is "/" itself.
    if (base == "/") return true;
    // The "/" after the base keeps neighbours out: "/save2/x" starts with "/save" but is not
    // inside it.
    return resolved.size() > base.size() && resolved.compare(0, base.size(), base) == 0 && resolved[base.size()] == '/';
}

FileReplacement::FileReplacement(const std::string& path) : m_path(path)
{
    if (path.empty() || path.back() == '/') return;
    size_t cut = path.find_last_of('/');
    std::string folder = cut == std::string::npos ? std::string(".") : path.substr(0, cut == 0 ? 1 : cut);
    if (!DirectoryExists(folder)) return;
    // Held until Commit or Abandon, so a thread must finish one replacement before it starts
    // another, and the thread that started it has to finish it.
    g_replaceLock.lock();
    m_temporary = TemporaryFor(path);
    // Never through a link planted in the temporary's place; a temporary left by a killed save is reused.
    m_fd = ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        g_replaceLock.unlock();
        return;
    }
    // The replacement keeps the permissions of the file it replaces; a new file is readable by all.
    struct stat old;
    mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    // fchmod ignores the umask, and it also corrects the mode of a reused temporary, which open
    // leaves as it was. If it fails, IsOpen still holds but Append and Commit return false.
    m_ok = ::fchmod(m_fd, mode) == 0;
}

FileReplacement::~FileReplacement()
{
    Abandon();
}

bool FileReplacement::Append(const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (m_ok && m_fd >= 0 && done < size) {
        ssize_t n = ::write(m_fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        // The failure stays in m_ok, so later pieces are refused and Commit cannot put an
        // incomplete file in place.
        if (n <= 0) {
            m_ok = false;
            break;
        }
        // write may take fewer bytes than asked; the loop goes on from there.
        done += static_cast<size_t>(n);
    }
    return m_ok && m_fd >= 0;
}

bool FileReplacement::Commit()
{
    if (m_fd < 0) return false;
    // The data must reach the disk before the rename, or a crash could leave the path naming a
    // file without its contents.
    bool ok = m_ok && ::fsync(m_fd) == 0;
    ok = ::close(m_fd) == 0 && ok;
    m_fd = -1;
    ok = ok && ::rename(m_temporary.c_str(), m_path.c_str()) == 0;
    if (ok)
        SyncFolderOf(m_path);
    else
        ::unlink(m_temporary.c_str());
    // Released only after the temporary is renamed or removed, since the next replacement of the
    // same path uses the same name.
    g_replaceLock.unlock();
    return ok;
}

void FileReplacement::Abandon()
{
    // Does nothing after Commit or an earlier Abandon, so the destructor can call it in any state.
    if (m_fd < 0) return;
    ::close(m_fd);
    m_fd = -1;
    ::unlink(m_temporary.c_str());
    g_replaceLock.unlock();
}

bool ReplaceWholeFile(const std::string& path, const void* data, size_t size)
{
    FileReplacement file(path);
    // If a step fails, the destructor or Commit itself removes the temporary.
    return file.IsOpen() && file.Append(data, size) && file.Commit();
}


} // namespace platform
