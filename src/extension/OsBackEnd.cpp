/*
 * Turns what the platform layer reports about the machine into plain results, with a fixed
 * fallback such as 96, -1, "--" or "NOT SUPPORTED" when an answer fails. Opening a URL is a chain:
 * the text is normalised, put into the browser's command line, split into program and parameters,
 * then started, and a failing step is reported and ends it. A language travels from locale code to
 * numeric id and back through one table. The adapter map is built as a ds_map under the
 * data-structure lock. No function here keeps state between calls.
 */
#include "extension/OsBackEnd.h"

#include <cstring>

#include "core/Console.h"
#include "library/DsBuiltins.h"
#include "library/DsTables.h"
#include "platform/OsServices.h"
#include "platform/gfx/Device.h"
#include "render/GRDevice.h"

namespace {

struct LanguageCode
{
    int32_t id;
    // Points at a string literal, so a code handed out from the table stays valid for the whole
    // run.
    const char* code;
};

// Primary language ids and their codes; the first match wins (0x2e and 0x03 appear twice).
const LanguageCode kLanguages[] = {
    {0x36, "af"},  {0x1c, "sq"},  {0x84, "gsw"}, {0x5e, "am"},  {0x01, "ar"},  {0x2b, "hy"},  {0x4d, "as"},
    {0x2c, "az"},  {0x6d, "ba"},  {0x2d, "eu"},  {0x23, "be"},  {0x45, "bn"},  {0x7e, "br"},  {0x02, "bg"},
    {0x92, "ku"},  {0x5c, "chr"}, {0x03, "ca"},  {0x04, "zh"},  {0x83, "co"},  {0x1a, "hr"},  {0x05, "cs"},
    {0x06, "da"},  {0x8c, "prs"}, {0x65, "dv"},  {0x13, "nl"},  {0x09, "en"},  {0x25, "et"},  {0x38, "fo"},
    {0x64, "fil"}, {0x0b, "fi"},  {0x0c, "fr"},  {0x62, "fy"},  {0x56, "gl"},  {0x37, "ka"},  {0x07, "de"},
    {0x08, "el"},  {0x6f, "kl"},  {0x47, "gu"},  {0x68, "ha"},  {0x75, "haw"}, {0x0d, "he"},  {0x39, "hi"},
    {0x0e, "hu"},  {0x0f, "is"},  {0x70, "ig"},  {0x21, "id"},  {0x5d, "iu"},  {0x3c, "ga"},  {0x34, "xh"},
    {0x35, "zu"},  {0x10, "it"},  {0x11, "ja"},  {0x4b, "kn"},  {0x3f, "kk"},  {0x53, "kh"},  {0x86, "qut"},
    {0x87, "rw"},  {0x57, "kok"}, {0x12, "ko"},  {0x40, "ky"},  {0x54, "lo"},  {0x26, "lv"},  {0x27, "lt"},
    {0x2e, "dsb"}, {0x6e, "lb"},  {0x2f, "mk"},  {0x3e, "ms"},  {0x4c, "ml"},  {0x3a, "mt"},  {0x81, "mi"},
    {0x7a, "arn"}, {0x4e, "mr"},  {0x7c, "moh"}, {0x50, "mn"},  {0x61, "ne"},  {0x14, "no"},  {0x82, "oc"},
    {0x48, "or"},  {0x63, "ps"},  {0x15, "pl"},  {0x16, "pt"},  {0x67, "ff"},  {0x46, "pa"},  {0x6b, "quz"},
    {0x18, "ro"},  {0x17, "rm"},  {0x19, "ru"},  {0x85, "sah"}, {0x3b, "smn"}, {0x4f, "sa"},  {0x6c, "nso"},
    {0x32, "tn"},  {0x5b, "si"},  {0x1b, "sk"},  {0x24, "sl"},  {0x0a, "es"},  {0x41, "sw"},  {0x1d, "sv"},
    {0x5a, "syr"}, {0x28, "tg"},  {0x5f, "tzm"}, {0x49, "ta"},  {0x44, "tt"},  {0x4a, "te"},  {0x1e, "th"},
    {0x51, "bo"},  {0x73, "ti"},  {0x1f, "tr"},  {0x42, "tk"},  {0x22, "uk"},  {0x2e, "hsb"}, {0x20, "ur"},
    {0x80, "ug"},  {0x43, "uz"},  {0x03, "ca"},  {0x2a, "vi"},  {0x52, "cy"},  {0x88, "wo"},  {0x78, "ii"},
    {0x6a, "yo"},
};
// Stops the build when a row is added or dropped by accident; a deliberate change to the table
// must change this count too.
static_assert(sizeof(kLanguages) / sizeof(kLanguages[0]) == 120);

} // namespace

double OS_GetType()
{
    // The value that os_win32 and os_windows have among the registered constants, so a script
    // comparing with either one matches.
    return 0.0;
}

std::string OpenURL_Normalise(const std::string& url)
{
    std::string s = url;
    // Must come before the slash pass, so that doubled backslashes are collapsed as well: "a\\b"
    // with two backslashes becomes "a//b" and then "a/b".
    for (char& c : s)
        if (c == '\\') c = '/';
    size_t i = 0;
    // Written as i + 1 < size because size() - 1 would wrap round for an empty string.
    while (i + 1 < s.size()) {
        if (s[i] == '/' && s[i + 1] == '/') {
            if (i == 0 || s[i - 1] != ':') {
                // Keeping i in place lets a longer run shrink to one slash: "a///b" becomes
                // "a//b", then "a/b".
                s.erase(i, 1); // look again at the same place
                continue;
            }
            i += 2;
            continue;
        }
        ++i;
    }
    return s;
}

std::string OpenURL_BuildCommand(const std::string& commandLine, const std::string& url)
{
    size_t at = commandLine.find("%1");
    if (at == std::string::npos) return commandLine + " " + url;
    // Just the first "%1" is replaced, and the 2 is its length: "b.exe %1 -n" with the URL "u"
    // gives "b.exe u -n".
    return commandLine.substr(0, at) + url + commandLine.substr(at + 2);
}

// The two outputs are written only when the result is true; on false they keep what they held.
bool OpenURL_SplitCommand(const std::string& command, std::string* program, std::string* parameters)
{
    if (command.empty()) return false;
    if (command[0] == '"') {
        // The program keeps its quotes, and the parameters start two past the closing one,
        // skipping the separator: in "b.exe" u, with the quotes at 0 and 6, they start at 8. A
        // command that ends at the quote gives empty parameters.
        size_t close = command.find('"', 1);
        if (close == std::string::npos) return false;
        *program = command.substr(0, close + 1);
        *parameters = close + 2 <= command.size() ? command.substr(close + 2) : std::string();
        return true;
    }
    // Searching from 1 means a space in first place does not count as the separator, so the
    // program is never empty.
    size_t space = command.find(' ', 1);
    if (space == std::string::npos) return false;
    *program = command.substr(0, space);
    *parameters = command.substr(space + 1);
    return true;
}

double OpenURL(const char* url)
{
    // A std::string cannot be built from null, so a null URL is treated as empty text and still
    // goes on to the browser.
    std::string normalised = OpenURL_Normalise(url != nullptr ? url : "");
    std::string commandLine = platform::BrowserCommandLine();
    if (commandLine.empty()) {
        DiagnosticConsole.Output("OpenURL: Failed to identify registry key.");
        return 1.0;
    }
    std::string command = OpenURL_BuildCommand(commandLine, normalised);
    // Both are filled by the split; when it fails, the || below skips StartProgram, so they are
    // not used empty.
    std::string program, parameters;
    // The program is started with the URL as its one argument: the URL never passes through a shell.
    if (!OpenURL_SplitCommand(command, &program, &parameters) || !platform::StartProgram(program, parameters)) {
        DiagnosticConsole.Output("OpenURL: ShellExecute failed.");
        return 1.0;
    }
    return 0.0;
}

float Display_GetDpiX()
{
    // The platform call takes both axes together, so y is fetched here and dropped. On failure the
    // literal 96 is returned, whatever x then holds.
    float x = 96.0f, y = 96.0f;
    if (!platform::DisplayDpi(&x, &y)) return 96.0f;
    return x;
}

float Display_GetDpiY()
{
    float x = 96.0f, y = 96.0f;
    if (!platform::DisplayDpi(&x, &y)) return 96.0f;
    return y;
}

double OS_GetVersion()
{
    int32_t major = 0, minor = 0;
    if (!platform::SystemVersion(&major, &minor)) return -1.0;
    // Version 6.1 gives 6 x 65536 + 1 = 393217. The sum is done in double, so a large major number
    // cannot overflow an int32_t.
    return static_cast<double>(major) * 65536.0 + static_cast<double>(minor);
}

const char* OS_LanguageCodeOfId(int32_t primaryLanguage)
{
    // Table order decides for a shared id: 0x2e gives "dsb", whose row stands before that of
    // "hsb".
    for (const LanguageCode& l : kLanguages)
        if (l.id == primaryLanguage) return l.code;
    return "--";
}

int32_t OS_LanguageIdOfCode(const std::string& code)
{
    // The comparison is exact and case-sensitive, so "en" gives 0x09 while "EN" gives -1.
    for (const LanguageCode& l : kLanguages)
        if (code == l.code) return l.id;
    return -1;
}

// An unlisted language becomes -1, which no row has as its id, and so ends as "--". Codes that
// share an id come back as the first of them: "hsb" goes to 0x2e and returns as "dsb".
const char* OS_GetLanguageCode()
{
    std::string language, country;
    platform::UserLocale(&language, &country);
    // The locale's language goes through its language id, as the id is what identifies a language here.
    return OS_LanguageCodeOfId(OS_LanguageIdOfCode(language));
}

std::string OS_GetRegionCode()
{
    std::string language, country;
    platform::UserLocale(&language, &country);
    return country;
}

// The parameter has no name because the answer does not depend on it.
bool OS_IsNetworkConnected(bool)
{
    return platform::IsNetworkConnected();
}

std::string OS_GetMachineId()
{
    std::string id;
    if (!platform::MachineId(&id)) return "NOT SUPPORTED";
    return id;
}

int32_t OS_GetAdapterInfoMap()
{
    // Held until the return, so creating the map and filling it happen as one step for other users
    // of the lock.
    DS_Lock lock;
    int32_t map = DsMap_New();
    platform::gfx::Device* device = GR_Display().device;
    // The GPU stand-in names its back end and renderer; it has no vendor or device numbers and no memory
    // figures, which read 0. The device entries give the runner's device object (the stand-in has one object
    // for the device, its context and the swap chain).
    DsMap_AddString(map, "video_adapter_description", device != nullptr ? device->GetDescription() : "");
    for (const char* key : {"video_adapter_vendorid", "video_adapter_deviceid", "video_adapter_subsysid",
                            "video_adapter_revision", "video_adapter_dedicatedvideomemory",
                            "video_adapter_dedicatedsystemmemory", "video_adapter_sharedsystemmemory"})
        DsMap_AddReal(map, key, 0.0);
    // Without a device these entries are still added, holding a null pointer, so the map has the
    // same eleven keys either way. The key value is made and freed on each turn, as it holds a
    // string.
    for (const char* key : {"video_d3d11_device", "video_d3d11_context", "video_d3d11_swapchain"}) {
        RValue k = RValue_MakeUndefined();
        RValue_SetString(&k, key);
        RValue v = RValue_MakePtr(device);
        DsMap_Add(map, &k, &v);
        RValue_Free(&k);
    }
    return map;
}
