/*
 * Fills the global object with its constants, number tests and text parsers, and links it to a
 * second object where name lookups continue. The parsers share one helper that converts argument 0
 * to text and strips leading white space, then each reads as long a number as it can from the
 * front. Temporary values from the conversions are freed here on every path. Set-up copies the
 * object prototype pointer into the global object, so that pointer has to be filled beforehand. A
 * separate query checks names against a fixed list.
 */
#include "objectmodel/GlobalFunctions.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/GCHeap.h"
#include "core/GCObjectContainer.h"
#include "core/ZBObjectBase.h"
#include "objectmodel/FunctionObjects.h"
#include "objectmodel/Properties.h"
#include "objectmodel/ScriptErrors.h"
#include "objectmodel/TypeConversion.h"

// Null until JS_InitGlobalFunctions stores what its makeQm callback returns.
ZBObjectBase* g_JSQmObject = nullptr;

namespace {

// Searched from front to back and not in strict alphabetical order (view_camera follows
// view_surface_id), so a binary search would miss names. Both the color and colour spellings have
// to be listed.
const char* const kGlobalVariableNames[] = {
    "application_surface", "argument", "argument0", "argument1", "argument2", "argument3", "argument4",
    "argument5", "argument6", "argument7", "argument8", "argument9", "argument10", "argument11", "argument12",
    "argument13", "argument14", "argument15", "argument_count", "argument_relative", "async_load",
    "background_alpha", "background_blend", "background_color", "background_colour", "background_foreground",
    "background_height", "background_hspeed", "background_htiled", "background_index", "background_showcolor",
    "background_showcolour", "background_visible", "background_vspeed", "background_vtiled", "background_width",
    "background_x", "background_xscale", "background_y", "background_yscale", "browser_height", "browser_width",
    "caption_health", "caption_lives", "caption_score", "current_day", "current_hour", "current_minute",
    "current_month", "current_second", "current_time", "current_weekday", "current_year", "cursor_sprite",
    "debug_mode", "delta_time", "display_aa", "error_last", "error_occurred", "event_action", "event_number",
    "event_object", "event_type", "fps", "fps_real", "game_display_name", "game_id", "game_project_name",
    "game_save_id", "health", "iap_data", "instance_count", "instance_id", "keyboard_key", "keyboard_lastchar",
    "keyboard_lastkey", "keyboard_string", "lives", "mouse_button", "mouse_lastbutton", "mouse_x", "mouse_y",
    "os_browser", "os_device", "os_type", "os_version", "pointer_invalid", "pointer_null", "program_directory",
    "room", "room_caption", "room_first", "room_height", "room_last", "room_persistent", "room_speed",
    "room_width", "score", "secure_mode", "show_health", "show_lives", "show_score", "temp_directory",
    "transition_color", "transition_kind", "transition_steps", "undefined", "view_angle", "view_current",
    "view_enabled", "view_hborder", "view_hport", "view_hspeed", "view_hview", "view_object", "view_surface_id",
    "view_camera", "view_vborder", "view_visible", "view_vspeed", "view_wport", "view_wview", "view_xport",
    "view_xview", "view_yport", "view_yview",
};

// The number of a value for isNaN and isFinite: a failed conversion counts as 0.
double GfNumber(int32_t argc, RValue* args)
{
    RValue n = RValue_MakeOfKind(KIND_UNSET);
    if (F_JS_ToNumber(&n, JS_Arg(argc, args, 0), false) != JS_STATUS_OK) {
        RValue_Free(&n);
        return 0;
    }
    // Large 64-bit integers may lose low digits in the cast, which changes neither whether the
    // value is NaN nor whether it is finite.
    double d = RValue_Kind(&n) == KIND_INT64 ? static_cast<double>(n.v64) : n.real;
    RValue_Free(&n);
    return d;
}

void GfIsNaN(BUILTIN_ARGS)
{
    JS_ResultBool(result, std::isnan(GfNumber(argc, args)));
}

void GfIsFinite(BUILTIN_ARGS)
{
    // A failed conversion reads as 0, so it counts as finite here and as not NaN in isNaN.
    JS_ResultBool(result, std::isfinite(GfNumber(argc, args)));
}

// Tab, line feed, form feed, carriage return and space. The vertical tab (11) is left out, which
// parseFloat has to allow for.
bool GfSpace(char c)
{
    return c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}

// The text of argument 0 after its leading white space, for parseInt and parseFloat: false with the result
// NaN when there is no argument, or after raising the TypeError `failure`.
bool GfLeadingText(RValue& result, int32_t argc, RValue* args, const char* failure, std::string* text)
{
    if (argc < 1) {
        JS_ResultReal(result, JS_NaN());
        return false;
    }
    RValue t = RValue_MakeOfKind(KIND_UNSET);
    int status = F_JS_ToString(&t, &args[0]);
    if (status == JS_STATUS_OK) {
        // A string value without text reads as empty, which both parsers answer with NaN.
        const char* s = t.str != nullptr && t.str->m_text != nullptr ? t.str->m_text : "";
        while (GfSpace(*s))
            ++s;
        *text = s;
    }
    RValue_Free(&t);
    // Other failures raise nothing here; the caller sees false and returns with the result
    // untouched.
    if (status == JS_STATUS_CANNOT_CONVERT) JS_ThrowTypeError(failure);
    return status == JS_STATUS_OK;
}

// Reads digits up to the first one the radix does not allow, so "12px" gives 12. The sign is taken
// first, then the radix is settled, and only then is a "0x" prefix skipped, because whether it is
// skipped depends on the radix.
void GfParseInt(BUILTIN_ARGS)
{
    std::string text;
    if (!GfLeadingText(result, argc, args, "parseInt expects a string as the first argument", &text)) return;
    const char* s = text.c_str();
    int32_t sign = 1;
    // Taking the sign off before the prefix test lets "-0x1F" be read as hexadecimal, giving -31.
    if (*s == '-' || *s == '+') {
        if (*s == '-') sign = -1;
        ++s;
    }
    int32_t r = 0;
    RValue radix = RValue_MakeOfKind(KIND_UNSET);
    const int status = F_JS_ToNumber(&radix, JS_Arg(argc, args, 1), false);
    if (status == JS_STATUS_OK) {
        double d = RValue_Kind(&radix) == KIND_INT64 ? static_cast<double>(radix.v64) : radix.real;
        if (!(std::isnan(d) || std::isinf(d) || d == 0)) {
            // Wrapped to 32 bits through the exact remainder, for radixes beyond the 64-bit range as well.
            double w = std::fmod(std::trunc(d), 4294967296.0);
            // fmod keeps the sign of its first operand, so a negative remainder is moved into the
            // unsigned range: -4294967280 becomes 16, and -1 ends as -1 again after the casts and
            // is refused below.
            if (w < 0) w += 4294967296.0;
            r = static_cast<int32_t>(static_cast<uint32_t>(w));
        }
    }
    RValue_Free(&radix);
    // An error a try record took while the radix was converted ends the call.
    if (status == JS_STATUS_EXCEPTION) return;
    // Looking at s[1] stays inside the text, since s[0] is then '0' and at least the terminator
    // follows.
    bool hex = s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    // Zero stands for a radix that was zero, NaN, infinite or not convertible, or that wrapped to
    // 0. Only then does the prefix choose between 10 and 16. With an explicit 10, "0x1F" gives 0,
    // because reading stops at the x.
    if (r == 0) {
        r = 10;
        if (hex) {
            r = 16;
            s += 2;
        }
    } else if (r == 16 && hex) {
        s += 2;
    }
    if (r < 2 || r > 36) {
        JS_ResultReal(result, JS_NaN());
        return;
    }
    auto digit = [r](char c) {
        // Letters of either case count from 10 to 35. The 99 for other characters lies above the
        // largest radix, so they, and the terminator, are refused for every r.
        int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'z' ? c - 'a' + 10 : c >= 'A' && c <= 'Z' ? c - 'A' + 10 : 99;
        return v < r ? v : -1;
    };
    // Text without a single digit is NaN and not 0; this also catches "0x" with nothing after the
    // prefix.
    if (digit(*s) < 0) {
        JS_ResultReal(result, JS_NaN());
        return;
    }
    uint32_t v = 0; // the 32-bit accumulator wraps
    for (; *s != '\0' && digit(*s) >= 0; ++s)
        v = v * static_cast<uint32_t>(r) + static_cast<uint32_t>(digit(*s));
    // The sign is applied in unsigned arithmetic, where wrapping is defined: for "-5" the product
    // is 4294967291, which the cast turns into -5.
    JS_ResultReal(result, static_cast<int32_t>(static_cast<uint32_t>(sign) * v));
}

void GfParseFloat(BUILTIN_ARGS)
{
    std::string text;
    if (!GfLeadingText(result, argc, args, "parseFloat expects a string as the first argument", &text)) return;
    const char* s = text.c_str();
    // Only the white space above is skipped: the C library's reading would skip a vertical tab as well.
    if (std::isspace(static_cast<unsigned char>(*s))) {
        JS_ResultReal(result, JS_NaN());
        return;
    }
    // The C library's reading: decimal with exponent, hexadecimal with binary exponent, INF, INFINITY, NAN.
    char* end = nullptr;
    // Reading stops at the first character that does not fit, so "3.5abc" gives 3.5. Without any
    // number, as in "abc", end stays at s.
    double d = std::strtod(s, &end);
    if (end == s || std::isinf(d)) {
        // An accepted infinity word is an infinity, not an overflow.
        bool word = end != s && (end - s) >= 3 && (s[0] == 'i' || s[0] == 'I' || s[1] == 'i' || s[1] == 'I');
        JS_ResultReal(result, word ? d : JS_NaN());
        return;
    }
    JS_ResultReal(result, d);
}

} // namespace

// Raises a ReferenceError whatever the arguments; the four URI functions registered below all lead
// here.
void JS_Unimplemented(BUILTIN_ARGS)
{
    JS_ThrowReferenceError("unimplemented function");
}

// Compares whole names with case, so "room" is found and "Room" is not. The name must not be null.
bool JS_IsGlobalBuiltinVariableName(const char* name)
{
    for (const char* n : kGlobalVariableNames)
        if (std::strcmp(n, name) == 0) return true;
    return false;
}

// Both the global object and the object makeQm returns are used without a null test, so both must
// exist. References stored straight into fields are each followed by a write barrier.
void JS_InitGlobalFunctions(ZBObjectBase* global, ZBObjectBase* (*makeQm)())
{
    RValue undefined = RValue_MakeUndefined();
    global->AddValue("undefined", &undefined, 0);
    global->AddReal("NaN", JS_NaN(), 0);
    global->AddReal("Infinity", INFINITY, 0);
    JS_AddMethod(global, "isNaN", GfIsNaN, 0, 6);
    JS_AddMethod(global, "isFinite", GfIsFinite, 0, 6);
    JS_AddMethod(global, "parseInt", GfParseInt, 0, 6);
    JS_AddMethod(global, "parseFloat", GfParseFloat, 0, 6);
    for (const char* name : {"decodeURI", "decodeURIComponent", "encodeURI", "encodeURIComponent"})
        JS_AddMethod(global, name, JS_Unimplemented, 0, 6);
    g_JSQmObject = makeQm();
    global->AddObject("qm", g_JSQmObject, PROPERTY_ENUMERABLE);
    // A name that interpreted code does not find in the global scope is looked up among the built-ins,
    // constants and built-in variables.
    global->m_outerScope = g_JSQmObject;
    GC_WriteBarrier(global, g_JSQmObject);
    // Ends the chain of scopes: a name found neither in the global object nor in this one has
    // nowhere further to be looked up.
    g_JSQmObject->m_outerScope = nullptr;
    // The global object holds itself as a member, so code that walks its members must be ready for
    // the cycle.
    global->AddObject("global", global, PROPERTY_ENUMERABLE);
    global->m_prototype = g_JSObjectPrototype;
    GC_WriteBarrier(global, g_JSObjectPrototype);
    global->m_className = "Object";
    global->m_flags |= OBJECT_FLAG_EXTENSIBLE;
    ZBObjectBase_InstallDefaultHooks(global);
}
