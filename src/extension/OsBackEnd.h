// The operating-system functions behind the device and OS built-ins: opening a URL in the user's browser, the
// screen's dots per inch, the system version, the user's language and country, connectivity, the machine
// identifier and the graphics-adapter map, plus the neutral answers of the online services this platform
// does not have.
#pragma once

#include <cstdint>
#include <string>

// Always 0: the platform number scripts see as os_type.
double OS_GetType();

// Opens the URL in the user's browser: 0 when the browser was started, 1 on failure (reported on the
// diagnostic console).
double OpenURL(const char* url);
// The URL as it is handed to the browser: backslashes become slashes and a doubled slash loses one slash
// unless it follows a ':'.
std::string OpenURL_Normalise(const std::string& url);
// The command of a browser command line for a URL: the URL replaces "%1", or follows after one space.
std::string OpenURL_BuildCommand(const std::string& commandLine, const std::string& url);
// Splits a command into the program and its parameters; false when it cannot be split (an opening quote
// without its closing one, or no space after the first character).
bool OpenURL_SplitCommand(const std::string& command, std::string* program, std::string* parameters);

float Display_GetDpiX(); // 96 without a display
float Display_GetDpiY();

// The system version as major x 65536 + minor, or -1.
double OS_GetVersion();

// The language code of a primary language id (the low 10 bits of a locale id), or "--".
const char* OS_LanguageCodeOfId(int32_t primaryLanguage);
// The first primary language id whose code is `code`, or -1.
int32_t OS_LanguageIdOfCode(const std::string& code);
// The two- or three-letter language code of the user's locale, or "--".
const char* OS_GetLanguageCode();
// The user's two-letter country code (empty when unknown).
std::string OS_GetRegionCode();

bool OS_IsNetworkConnected(bool flag);
// The machine identifier, or "NOT SUPPORTED".
std::string OS_GetMachineId();
// A new ds_map of the graphics adapter's description.
int32_t OS_GetAdapterInfoMap();

// The neutral answers of the services without a platform service.
constexpr const char* ACHIEVEMENT_PLAYER_NAME = "player";
