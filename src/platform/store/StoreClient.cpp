#include "platform/store/StoreClient.h"

#include <dlfcn.h>

#include <string>

#include "platform/dynlib/DynamicLibrary.h"

namespace platform::store {

namespace {

void* OpenLibrary(const char* path)
{
    const std::string name = path != nullptr ? path : "";
    if (name.find('/') != std::string::npos) return dynlib::Open(name);
    // The system's search alone: a library planted in the current folder is never picked up.
    return dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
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
