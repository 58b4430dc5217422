/*
 * Wraps the dynamic loader and the process's current folder. Only Open records failures, in
 * per-thread state that LastError and LastErrorCode read; a failed OpenSystemLibrary or Symbol
 * leaves that state as it was.
 */
#include "platform/dynlib/DynamicLibrary.h"

#include <dlfcn.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace platform::dynlib {

namespace {

thread_local std::string g_lastError;
thread_local int g_lastErrorCode = 0;

} // namespace

std::string PlatformFileName(const std::string& name)
{
    // The length test keeps the pointer inside the text; "Zip.DLL" keeps its first 3 characters
    // and becomes "Zip.so".
    if (name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".dll") == 0)
        return name.substr(0, name.size() - 4) + ".so";
    return name;
}

void* Open(const std::string& path)
{
    g_lastError.clear();
    g_lastErrorCode = 0;
    // Cleared so no earlier call's error is reported; dlopen need not set errno, so the code can
    // stay 0 on failure.
    errno = 0;
    void* library = nullptr;
    if (path.find('/') != std::string::npos) {
        library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    } else {
        // Without a slash dlopen would skip the current folder. When both attempts fail, dlerror
        // describes the second.
        library = dlopen(("./" + path).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (library == nullptr) {
        const char* error = dlerror();
        g_lastError = error != nullptr ? error : "unknown error";
        g_lastErrorCode = errno;
    }
    return library;
}

void* OpenSystemLibrary(const char* fileName)
{
    if (fileName == nullptr || *fileName == '\0' || std::strchr(fileName, '/') != nullptr) return nullptr;
    return dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
}

void* Symbol(void* library, const char* name)
{
    if (library == nullptr || name == nullptr) return nullptr;
    return dlsym(library, name);
}

void Close(void* library)
{
    if (library != nullptr) dlclose(library);
}

std::string LastError()
{
    return g_lastError;
}

int LastErrorCode()
{
    return g_lastErrorCode;
}

std::string CurrentFolder()
{
    char buffer[PATH_MAX];
    if (getcwd(buffer, sizeof(buffer)) == nullptr) return std::string();
    return buffer;
}

bool SetCurrentFolder(const std::string& path)
{
    // Affects every thread, and where Open next looks for a bare name.
    return !path.empty() && chdir(path.c_str()) == 0;
}

} // namespace platform::dynlib
