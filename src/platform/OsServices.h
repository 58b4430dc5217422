// What the runner asks of the operating system about itself and its user: the user's locale, the system's
// version, a machine identifier, whether a network connection is up, the screen's dots per inch, and starting
// the user's browser. Starting a program can be replaced (tests install a recorder), so nothing starts.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Language and country of the user's locale (LC_ALL, LC_MESSAGES, then LANG: "da_DK.UTF-8" gives "da" and
// "DK"); both empty for the C and POSIX locales or when nothing is set.
void UserLocale(std::string* language, std::string* country);

// The kernel's release as major and minor number; false when it cannot be read.
bool SystemVersion(int32_t* major, int32_t* minor);

// The machine identifier of the system (its D-Bus machine id); false when there is none.
bool MachineId(std::string* id);

// True when some network interface other than the loopback one is up and has an address.
bool IsNetworkConnected();

// Dots per inch of the first display; false without a display.
bool DisplayDpi(float* x, float* y);

// The command line that opens a URL in the user's browser; "%1" stands for the URL.
std::string BrowserCommandLine();

// Starts `program` with `parameter` as its one argument (never through a shell) and does not wait for it;
// false when it cannot be started.
using ProgramStarter = bool (*)(const std::string& program, const std::string& parameter);
bool StartProgram(const std::string& program, const std::string& parameter);
// A test double: replaces the starter (null restores the real one).
void SetProgramStarter(ProgramStarter starter);

} // namespace platform
