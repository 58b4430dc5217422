// Secure map files: the machine key (put in front of every input, so the reader gets past it), then the Base64
// of a map's JSON text.
#include "FuzzSupport.h"
#include "io/FileAreaInstall.h"
#include "library/DsSecureMap.h"
#include "library/DsTables.h"

namespace {
std::string g_key;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz_Setup();
    FileArea_InstallOwnServices();
    g_key = DS_GetMachineKey();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string content = g_key;
    content.append(reinterpret_cast<const char*>(data), size);
    Fuzz_ResetHeap();
    Fuzz_Refusable([&] { (void)DS_SecureMapFromContent(content.data(), static_cast<int32_t>(content.size())); });
    DS_FreeAll();
    Fuzz_ResetHeap();
    return 0;
}
