/*
 * Looks up environment variables and works out the machine's identifying text once, keeping it in
 * a static buffer that later calls share.
 */
#include "platform/Environment.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform {

const char* GetEnvironmentVariable(const char* name) { return name ? std::getenv(name) : nullptr; }

const char* MachineIdentifier()
{
    static char id[256];
    static std::once_flag once;
    std::call_once(once, [] {
        for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
            if (std::FILE* f = std::fopen(path, "r")) {
                size_t n = std::fread(id, 1, sizeof id - 1, f);
                std::fclose(f);
                // A file with nothing but trailing blanks or line ends shrinks to length 0, and
                // the next source is tried.
                while (n > 0 && (id[n - 1] == '\n' || id[n - 1] == '\r' || id[n - 1] == ' '))
                    --n;
                id[n] = 0;
                if (n > 0) return;
            }
        }
        if (::gethostname(id, sizeof id - 1) != 0) id[0] = 0;
        // gethostname may leave a truncated name unterminated.
        id[sizeof id - 1] = 0;
    });
    return id;
}

} // namespace platform
