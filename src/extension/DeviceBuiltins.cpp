// The device and operating-system built-ins: thin shells over the OS back-end, the digests and the pause
// event.
#include "extension/DeviceBuiltins.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/ArgumentFetch.h"
#include "core/Base64.h"
#include "core/RValue.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/RefString.h"
#include "core/RunTimeError.h"
#include "core/Timing.h"
#include "datafile/GeneralInfo.h"
#include "extension/BuiltinEntries.h"
#include "extension/DeviceInputBuiltins.h"
#include "extension/Digests.h"
#include "extension/OnlineBuiltins.h"
#include "extension/OsBackEnd.h"
#include "extension/PauseEvent.h"
#include "extension/PlatformStubs.h"
#include "io/LoadSave.h"
#include "library/DsBuiltins.h"
#include "library/LibrarySupport.h"
#include "render/GRDevice.h"
#include "render/VertexBufferBuiltins.h"
#include "render/WindowMapping.h"
#include "room/FrameDrawing.h"
#include "script/BuiltinFunctions.h"
#include "core/BuiltinVariables.h"
#include "script/IntrinsicBuiltins.h"

namespace {

// Written by F_ReleaseMode alone; the grid and vertex-buffer code receive its inverse.
bool g_releaseMode = false;

// Replaces the result with a string. The old value is freed first and the slot made undefined, so
// that RValue_SetString does not start from a value already released. The text passes as a C
// string and so ends at its first NUL.
void SetText(RValue& result, const std::string& text)
{
    RValue_Free(&result);
    result = RValue_MakeUndefined();
    RValue_SetString(&result, text.c_str());
}

// ---- the built-ins the game calls

void F_WindowHasFocus(BUILTIN_ARGS)
{
    Builtins_SetReal(result, Window_HasFocus() ? 1.0 : 0.0);
}

void F_ExtensionStubReal(BUILTIN_ARGS)
{
    Builtins_SetReal(result, 0.0);
}

// The string counterpart of F_ExtensionStubReal: the arguments are not read, and the script gets
// an empty string rather than a number.
void F_ExtensionStubString(BUILTIN_ARGS)
{
    SetText(result, "");
}

void F_OsIsPaused(BUILTIN_ARGS)
{
    Builtins_SetReal(result, Platform_IsPaused() ? 1.0 : 0.0);
}

// ---- hashes and Base64

void F_Sha1StringUtf8(BUILTIN_ARGS)
{
    const char* text = Arg_GetString(args, 0);
    SetText(result, Digest_Hex(DigestKind::SHA1, text, std::strlen(text)));
}

void F_Md5StringUtf8(BUILTIN_ARGS)
{
    const char* text = Arg_GetString(args, 0);
    SetText(result, Digest_Hex(DigestKind::MD5, text, std::strlen(text)));
}

// Hashes the text after conversion to UTF-16, so the same text gives another digest here than in
// F_Sha1StringUtf8. The vector holds bytes, so its size is already the byte length the digest
// needs.
void F_Sha1StringUnicode(BUILTIN_ARGS)
{
    std::vector<uint8_t> units = Digest_Utf16Units(Arg_GetString(args, 0));
    SetText(result, Digest_Hex(DigestKind::SHA1, units.data(), units.size()));
}

void F_Md5StringUnicode(BUILTIN_ARGS)
{
    std::vector<uint8_t> units = Digest_Utf16Units(Arg_GetString(args, 0));
    SetText(result, Digest_Hex(DigestKind::MD5, units.data(), units.size()));
}

void F_Sha1File(BUILTIN_ARGS)
{
    SetText(result, Digest_FileHex(DigestKind::SHA1, Arg_GetString(args, 0)));
}

void F_Md5File(BUILTIN_ARGS)
{
    SetText(result, Digest_FileHex(DigestKind::MD5, Arg_GetString(args, 0)));
}

void F_Base64Encode(BUILTIN_ARGS)
{
    const char* text = Arg_GetString(args, 0);
    SetText(result, Base64_EncodeString(text, std::strlen(text)));
}

void F_Base64Decode(BUILTIN_ARGS)
{
    const char* text = Arg_GetString(args, 0);
    std::string bytes = Base64_DecodeString(text, std::strlen(text));
    SetText(result, std::string(bytes.c_str())); // up to the first NUL byte
}

// ---- display

void F_DisplayGetDpiX(BUILTIN_ARGS)
{
    Builtins_SetReal(result, Display_GetDpiX());
}

void F_DisplayGetDpiY(BUILTIN_ARGS)
{
    Builtins_SetReal(result, Display_GetDpiY());
}

// Returns the letterbox rectangle as a four-element array in the order x0, y0, x1, y1: indices 0
// and 1 are one corner, 2 and 3 the opposite one. The array is built in a local value and becomes
// the result only once it is filled.
void F_ApplicationGetPosition(BUILTIN_ARGS)
{
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    Window_GetLetterboxRect(&x0, &y0, &x1, &y1);
    RValue array = RValue_MakeUndefined();
    RValue_MakeNewArray(&array);
    const int32_t corners[4] = {x0, y0, x1, y1};
    for (int32_t i = 0; i < 4; ++i) {
        RValue v = RValue_MakeReal(corners[i]);
        RValue_SetArrayElementNoCopy(&array, &v, nullptr, i);
    }
    Library_SetResult(result, array);
}

void F_RealMinusOne(BUILTIN_ARGS)
{
    Builtins_SetReal(result, -1.0);
}

// ---- operating system and runner

void F_OsGetConfig(BUILTIN_ARGS)
{
    // A game without a configuration name reports "Default", so scripts always get a string.
    const char* name = GeneralInfo_Get().configName;
    SetText(result, name != nullptr ? name : "Default");
}

// Takes the map that the OS back-end fills with adapter information, adds two keys of its own and
// returns the map's number as a real. The script reads the entries through that number.
void F_OsGetInfo(BUILTIN_ARGS)
{
    int32_t map = OS_GetAdapterInfoMap();
    std::string udid = OS_GetMachineId();
    // The machine id is limited to 2047 bytes before it enters the map; a shorter one is stored
    // whole.
    if (udid.size() > 2047) udid.resize(2047);
    DsMap_AddString(map, "udid", udid.c_str());
    DsMap_AddReal(map, "is64bit", 1.0);
    Builtins_SetReal(result, map);
}

void F_OsGetLanguage(BUILTIN_ARGS)
{
    SetText(result, OS_GetLanguageCode());
}

void F_OsGetRegion(BUILTIN_ARGS)
{
    SetText(result, OS_GetRegionCode());
}

void F_OsIsNetworkConnected(BUILTIN_ARGS)
{
    // Registered with -1 as its argument count, so the flag may be absent; argc is tested before
    // args is touched, and a missing flag counts as false.
    bool flag = argc > 0 ? Arg_GetBool(args, 0) : false;
    Builtins_SetReal(result, OS_IsNetworkConnected(flag) ? 1.0 : 0.0);
}

// The argument is fetched but its value goes nowhere, and the result is left as it was passed in.
void F_OsPowersaveEnable(BUILTIN_ARGS)
{
    Arg_GetBool(args, 0);
}

void F_CodeIsCompiled(BUILTIN_ARGS)
{
    Builtins_SetReal(result, 1.0);
}

void F_ReleaseMode(BUILTIN_ARGS)
{
    // Reals count as true from 0.5 up: 0.5 turns release mode on and the checks off, while 0.4
    // leaves the checks on. Both switches below are set from the same flag, so they cannot
    // disagree.
    g_releaseMode = Arg_GetReal(args, 0) >= 0.5;
    bool checks = !g_releaseMode;
    DS_SetGridChecks(checks);
    VertexBuffer_SelectWriters(checks);
}

void F_GetTimer(BUILTIN_ARGS)
{
    // A double holds whole numbers exactly up to 2^53; beyond that the lowest digits of the time
    // would be rounded.
    Builtins_SetReal(result, static_cast<double>(Timing_Time()));
}

void F_UrlGetDomain(BUILTIN_ARGS)
{
    SetText(result, "localhost");
}

// ---- URLs

bool StartsWithNoCase(const char* text, const char* prefix)
{
    // Compares no more than the prefix's length, so "FILE:/x" matches "file:/"; a text shorter
    // than the prefix differs at its NUL and does not match.
    return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

// Opens a URL or a local file named by a string value. The caller must have checked that the value
// is a string, since its str member is read without a test, and must have set the result to 0,
// which is what remains after an error.
void OpenUrlOf(RValue& result, const RValue* value)
{
    const char* text = value->str != nullptr ? value->str->m_text : "";
    const char* colon = std::strchr(text, ':');
    if (colon == nullptr || colon == text + 1) {
        std::string translated;
        // The save area is asked before the bundle, so a saved file hides an included file of the
        // same name.
        if (LoadSave_ExistsInSaveArea(text)) {
            LoadSave_TranslateSavePath(translated, text);
        } else if (LoadSave_ExistsInBundle(text)) {
            LoadSave_TranslateBundlePath(translated, text);
        } else {
            VM_ThrowError("Protocol missing from URL. Should start with http, https, mailto etc or reference a "
                          "saved or included file.");
            return;
        }
        // The file URL built here is opened at once and never reaches the "file:/" test below,
        // which would refuse it. An empty translation falls through, and the text is then opened
        // as it was given.
        if (!translated.empty()) {
            Builtins_SetReal(result, OpenURL(("file:/" + translated).c_str()));
            return;
        }
    }
    // Scripts may not pass file URLs themselves; local files are reached only by name, through the
    // save area or the bundle.
    if (StartsWithNoCase(text, "file:/")) {
        VM_ThrowError("file URI protocol not support.");
        return;
    }
    Builtins_SetReal(result, OpenURL(text));
}

void F_UrlOpen(BUILTIN_ARGS)
{
    // Set before the checks, so that each early return leaves 0 in the result.
    Builtins_SetReal(result, 0.0);
    // The tables register this shell with -1 as its count, so it checks the count itself, and does
    // so before reading args[0].
    if (argc != 1) {
        VM_ThrowError("Illegal argument count");
        return;
    }
    if (RValue_Kind(&args[0]) != KIND_STRING) {
        VM_ThrowError("Illegal argument type");
        return;
    }
    OpenUrlOf(result, &args[0]);
}

// Serves both the two-argument and the three-argument names. Only the URL is used; the further
// arguments are accepted and ignored. The count is not tested here because the tables give it as a
// fixed number.
void F_UrlOpenWithOptions(BUILTIN_ARGS)
{
    Builtins_SetReal(result, 0.0);
    if (RValue_Kind(&args[0]) != KIND_STRING) {
        VM_ThrowError("Illegal argument type");
        return;
    }
    OpenUrlOf(result, &args[0]);
}

// ---- variables

bool GetOsType(CInstance*, int32_t, RValue* result)
{
    *result = RValue_MakeReal(OS_GetType());
    return true;
}

// Shared by os_device and os_browser, which both read as -1; a change here alters both variables.
bool GetMinusOne(CInstance*, int32_t, RValue* result)
{
    *result = RValue_MakeReal(-1.0);
    return true;
}

bool GetOsVersion(CInstance*, int32_t, RValue* result)
{
    *result = RValue_MakeReal(OS_GetVersion());
    return true;
}

// The width comes from the swap chain, so the variable gives the size of the render target and not
// that of a browser window.
bool GetBrowserWidth(CInstance*, int32_t, RValue* result)
{
    *result = RValue_MakeReal(GR_Display().swapChainWidth);
    return true;
}

bool GetBrowserHeight(CInstance*, int32_t, RValue* result)
{
    *result = RValue_MakeReal(GR_Display().swapChainHeight);
    return true;
}

// The device and operating-system members in their registration order.
const BuiltinTableEntry kDeviceFunctions[] = {
    {"Zubo_GetTiltX", Builtin_RealZero, 0},
    {"Zubo_GetTiltY", Builtin_RealZero, 0},
    {"Zubo_GetTiltZ", Builtin_RealZero, 0},
    {"Zubo_IsKeypadOpen", Builtin_RealZero, 0},
    {"Zubo_GetConfig", F_OsGetConfig, 0},
    {"Zubo_GetTimer", F_GetTimer, 0},
    {"Zubo_GetPlatform", Builtin_RealZero, 0},
    {"Zubo_GetDevice", F_RealMinusOne, 0},
    {"Zubo_GetCPUDetails", Builtin_RealZero, 0},
    {"Zubo_GetSessionKey", Builtin_RealZero, 0},
    {"Zubo_OpenURL", F_UrlOpen, -1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"Zubo_OpenURL_ext", F_UrlOpenWithOptions, 2},
    {"Zubo_OpenURL_full", F_UrlOpenWithOptions, 3},
    {"window_has_focus", F_WindowHasFocus, 0},
    {"extension_stubfunc_real", F_ExtensionStubReal, -1},
    {"sha1_string_utf8", F_Sha1StringUtf8, 1},
    {"os_is_paused", F_OsIsPaused, 0},
    {"extension_stubfunc_string", F_ExtensionStubString, -1},
    {"display_get_dpi_x", F_DisplayGetDpiX, 0},
    {"display_get_dpi_y", F_DisplayGetDpiY, 0},
    {"application_get_position", F_ApplicationGetPosition, 0},
};

// After the GUI-size and application-surface members.
const BuiltinTableEntry kSystemFunctions[] = {
    {"device_get_tilt_x", Builtin_RealZero, 0},
    {"device_get_tilt_y", Builtin_RealZero, 0},
    {"device_get_tilt_z", Builtin_RealZero, 0},
    {"device_is_keypad_open", Builtin_RealZero, 0},
    {"os_get_config", F_OsGetConfig, 0},
    {"os_get_info", F_OsGetInfo, 0},
    {"os_get_language", F_OsGetLanguage, 0},
    {"os_get_region", F_OsGetRegion, 0},
    {"os_is_network_connected", F_OsIsNetworkConnected, -1},
    {"os_powersave_enable", F_OsPowersaveEnable, 1},
    {"os_lock_orientation", Builtin_RealZero, 1},
    {"os_request_permission", Builtin_RealZero, 1},
    {"os_check_permission", Builtin_RealZero, 1},
    {"code_is_compiled", F_CodeIsCompiled, 0},
    {"qil_release_mode", F_ReleaseMode, 1},
    {"get_timer", F_GetTimer, 0},
    {"url_get_domain", F_UrlGetDomain, 0},
    {"url_open", F_UrlOpen, -1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"url_open_ext", F_UrlOpenWithOptions, 2},
    {"url_open_full", F_UrlOpenWithOptions, 3},
    {"md5_string_utf8", F_Md5StringUtf8, 1},
    {"md5_string_unicode", F_Md5StringUnicode, 1},
    {"sha1_string_unicode", F_Sha1StringUnicode, 1},
    {"sha1_file", F_Sha1File, 1},
    {"md5_file", F_Md5File, 1},
    {"base64_encode", F_Base64Encode, 1},
    {"base64_decode", F_Base64Decode, 1},
};

} // namespace

// Registers this area's built-ins, after the online part is initialised. The two tables here are
// added separately, with the mouse and frame-drawing groups between them. Several shells appear in
// both under different names, such as F_UrlOpen for Zubo_OpenURL and url_open, so changing a shell
// changes both script functions.
void InitZuboFunctions()
{
    Online_Init();
    Code_Function_AddTable(kDeviceFunctions);
    InitDeviceMouseAliasFunctions();
    InitFrameDrawingFunctions();
    InitDeviceMouseFunctions();
    Code_Function_AddTable(kSystemFunctions);
    InitInputPlaybackFunctions();
    InitOnlineFunctions();
    InitSharedStubFunctions();
    InitWindowsPhoneFunctions();
    JS_RegisterIntrinsics();
}

// Ties variable names to the getters above. The values are worked out when a getter runs and are
// not stored here, so browser_width and browser_height follow the swap chain when its size
// changes.
void OS_ProvideVariables()
{
    Variable_BuiltIn_Provide("os_type", GetOsType, nullptr);
    Variable_BuiltIn_Provide("os_device", GetMinusOne, nullptr);
    Variable_BuiltIn_Provide("os_version", GetOsVersion, nullptr);
    Variable_BuiltIn_Provide("os_browser", GetMinusOne, nullptr);
    Variable_BuiltIn_Provide("browser_width", GetBrowserWidth, nullptr);
    Variable_BuiltIn_Provide("browser_height", GetBrowserHeight, nullptr);
}
