// Native libraries loaded at run time: open a library by path, find its exports by name, release it.
#pragma once

#include <string>

namespace platform::dynlib {

// The file name this platform gives a library that the data names with a ".dll" suffix (any letter case): the
// suffix becomes ".so". Other names stay as they are.
std::string PlatformFileName(const std::string& name);

// Opens a library: a path with a '/' as it stands, a bare name first in the current folder and then through
// the system's search. Null on failure (LastError tells why).
void* Open(const std::string& path);
// Opens a library of the system by its file name (a soname such as "libzip.so.4"), through the system's search
// only: never from the current folder, and never a path. Null when it is not there or the name holds a '/'.
void* OpenSystemLibrary(const char* fileName);
// The address of an export, or null.
void* Symbol(void* library, const char* name);
void Close(void* library);
// Finds an export as a function pointer of its own type: false (and *out null) when the library lacks it.
template <typename Fn>
bool FindExport(void* library, const char* name, Fn* out)
{
    *out = reinterpret_cast<Fn>(Symbol(library, name));
    return *out != nullptr;
}

// Finds a library's exports one after another, as FindExport does, and keeps the name of the first one the library
// lacks; after that it looks for no more.
class ExportSearch
{
public:
    explicit ExportSearch(void* library) : m_library(library) {}
    template <typename Fn>
    void Find(const char* name, Fn* out)
    {
        if (m_missing == nullptr && !FindExport(m_library, name, out)) m_missing = name;
    }
    // The first export not found, or null when every one asked for was.
    const char* Missing() const { return m_missing; }

private:
    void* m_library;
    const char* m_missing = nullptr;
};
// The text and the system error number of the last failure of Open on this thread (empty and 0 when none).
std::string LastError();
int LastErrorCode();

// The process's current folder, and changing it; false when it cannot be changed.
std::string CurrentFolder();
bool SetCurrentFolder(const std::string& path);

} // namespace platform::dynlib
