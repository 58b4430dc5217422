/*
 * Answers questions about the user's locale, the kernel, the machine id, the network and the
 * display, and starts programs. The queries are independent and keep no cache, so a later call
 * sees changed settings. Those that report failure by returning false leave their output arguments
 * untouched. The shared state is the replaceable starter, which StartProgram consults before it
 * spawns a real process.
 */
#include "platform/OsServices.h"

#include "platform/SeamRegistry.h"

#include <SDL.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

extern char** environ;

namespace platform {

namespace {

ProgramStarter g_starter = nullptr;
SEAM_REGISTER(g_starter);

const char* LocaleText()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        // An empty variable counts as unset, so the next name in the order is tried.
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') return value;
    }
    return nullptr;
}

bool SpawnDetached(const std::string& program, const std::string& parameter)
{
    // argv takes pointers to writable characters, hence the copies of the const strings.
    std::string programCopy = program;
    std::string parameterCopy = parameter;
    char* argv[] = {programCopy.data(), parameterCopy.data(), nullptr};
    pid_t pid = 0;
    // Looks the program up in PATH when its name has no slash, and returns an error number rather
    // than setting errno.
    if (posix_spawnp(&pid, programCopy.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
    // The child is reaped in the background so that it never stays a zombie.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}

} // namespace

void UserLocale(std::string* language, std::string* country)
{
    // Cleared first, so the early return for the C and POSIX locales leaves both empty.
    language->clear();
    country->clear();
    const char* text = LocaleText();
    if (text == nullptr || std::strcmp(text, "C") == 0 || std::strncmp(text, "C.", 2) == 0 ||
        std::strcmp(text, "POSIX") == 0)
        return;
    // With "sr_RS@latin" this stops at 2, giving "sr", and the country is then cut at the "@" to
    // "RS". "eo.UTF-8" has no underscore, so its country stays empty.
    size_t end = std::strcspn(text, "_.@");
    language->assign(text, end);
    if (text[end] == '_') {
        const char* c = text + end + 1;
        country->assign(c, std::strcspn(c, ".@"));
    }
}

bool SystemVersion(int32_t* major, int32_t* minor)
{
    utsname names{};
    if (uname(&names) != 0) return false;
    int a = 0, b = 0;
    // Reads only the leading numbers: "6.1.0-13-amd64" gives 6 and 1.
    if (std::sscanf(names.release, "%d.%d", &a, &b) != 2) return false;
    *major = a;
    *minor = b;
    return true;
}

bool MachineId(std::string* id)
{
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream in(path);
        std::string line;
        // An empty first line is treated like an unreadable file, and the second path is tried.
        if (in && std::getline(in, line) && !line.empty()) {
            *id = line;
            return true;
        }
    }
    return false;
}

bool IsNetworkConnected()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool connected = false;
    // The list can hold entries without an address, so the pointer is checked; the walk stops at
    // the first match.
    for (ifaddrs* a = list; a != nullptr && !connected; a = a->ifa_next)
        connected = a->ifa_addr != nullptr && (a->ifa_flags & IFF_UP) != 0 && (a->ifa_flags & IFF_LOOPBACK) == 0;
    freeifaddrs(list);
    return connected;
}

bool DisplayDpi(float* x, float* y)
{
    // SDL can only answer for displays once its video part has started.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
    float diagonal = 0, h = 0, v = 0;
    if (SDL_GetDisplayDPI(0, &diagonal, &h, &v) != 0) return false;
    *x = h;
    *y = v;
    return true;
}

std::string BrowserCommandLine()
{
    return "xdg-open %1";
}

bool StartProgram(const std::string& program, const std::string& parameter)
{
    // An installed starter's answer is final: there is no fallback to a real process when it
    // returns false.
    if (g_starter != nullptr) return g_starter(program, parameter);
    return SpawnDetached(program, parameter);
}

void SetProgramStarter(ProgramStarter starter)
{
    g_starter = starter;
}

} // namespace platform
