#include "platform/store/StoreClient.h"

#include <dlfcn.h>

#include <cstring>

#include "platform/dynlib/DynamicLibrary.h"

namespace platform::store {

namespace {

void* OpenLibrary(const char* path)
{
    // No name is the program itself, as the system's loader gives it for an empty name.
    if (path == nullptr || *path == '\0') return dlopen(nullptr, RTLD_NOW | RTLD_LOCAL);
    if (std::strchr(path, '/') != nullptr) return dynlib::Open(path);
    // The system's search alone: a library planted in the current folder is never picked up.
    return dynlib::OpenSystemLibrary(path);
}

int LastError()
{
    const int code = dynlib::LastErrorCode();
    return code != 0 ? code : 126; // the module could not be found
}

} // namespace

const LibraryLoader& SystemLoader()
{
    static const LibraryLoader loader{OpenLibrary, dynlib::Symbol, dynlib::Close, LastError};
    return loader;
}

} // namespace platform::store
