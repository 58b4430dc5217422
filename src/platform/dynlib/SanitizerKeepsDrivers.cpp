// In the address-sanitizer build only: the GL drivers that Mesa opens at run time (its DRI drivers) stay loaded
// until the process ends. Mesa closes its driver when the display or context goes, and memory the driver keeps for
// as long as it is loaded is then held by nothing: the leak checker reports it at exit, unable even to name the
// library, which is gone, so no suppression can match it. Kept loaded, the driver's memory stays reachable from
// its own globals. Every other library closes as it would anywhere.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVRINE_KEEP_DRIVERS 1
#endif
#endif

#if defined(TAVRINE_KEEP_DRIVERS)

#include <dlfcn.h>
#include <link.h>

#include <cstring>

// The sanitizer's own dlclose, which notes the unload for its reports.
extern "C" int __interceptor_dlclose(void* handle);

// Replaces the sanitizer's weak dlclose for every caller in the process, the system's libraries included.
extern "C" __attribute__((visibility("default"))) int dlclose(void* handle)
{
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr &&
        std::strstr(map->l_name, "/dri/") != nullptr)
        return 0;
    return __interceptor_dlclose(handle);
}

// Referenced by the link of every program (src/CMakeLists.txt), so that this file is part of each.
void Platform_KeepDriversLoaded() {}

#endif
